// The tray icon and its menu on the headless backend: the texts in the three
// languages, the ticks, the toggles, quit, and closing the main window with
// and without a tray host.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/settings_file.h"
#include "desktop/desktop_fixture.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/shell_state.h"
#include "desktop/shell/tray_menu.h"
#include "platform/headless/desktop.h"

namespace zv::desktop::shell {
namespace {

using Kind = platform::TrayMenuEntry::Kind;

// Plays the system's start-at-login entry. Tests write its public fields directly, so the entry
// can differ from the stored setting or refuse changes.
class EntryStartAtLogin : public platform::StartAtLogin {
 public:
  bool enabled = false;
  bool fail = false;
  core::Result<bool> is_enabled() override { return enabled; }
  core::Status enable() override { return change(true); }
  core::Status disable() override { return change(false); }

 private:
  core::Status change(bool on) {
    // Returns before touching enabled, so after a refusal is_enabled still reports the former
    // state.
    if (fail) return std::unexpected(core::new_app_error("io", "Permission denied (os error 13)"));
    enabled = on;
    return {};
  }
};

class TrayTest : public test_support::DesktopFixture {
 protected:
  void SetUp() override {
    // Has to come first, since the lines below register their services with the application it
    // sets up.
    DesktopFixture::SetUp();
    app().manage<platform::StartAtLogin>(entry);
    app().manage<ShellState>(std::make_shared<ShellState>());
  }
  platform::headless::HeadlessTray& tray() {
    // The shared pointer is a temporary, so the returned reference is valid only while the
    // application itself keeps the tray. If another kind of tray were registered, the cast would
    // give null.
    return *std::dynamic_pointer_cast<platform::headless::HeadlessTray>(app().state<platform::Tray>());
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& e : tray().menu()) out.push_back(e.text);
    return out;
  }
  // An empty result means there is no check entry with this id. Comparing with false therefore
  // fails for a missing entry instead of passing as unticked.
  std::optional<bool> tick(std::string_view id) {
    for (const auto& e : tray().menu()) {
      if (e.id == id && e.kind == Kind::check) return e.checked;
    }
    return std::nullopt;
  }
  // A running total over the whole test: each matching event adds one. The toggle test relies on
  // that when it expects 1, still 1, and then 3.
  std::size_t config_changes() {
    std::size_t n = 0;
    for (const auto& e : backend->emitted()) n += e.event == "config-changed";
    return n;
  }
  void open_main() {
    platform::WindowSpec spec;
    spec.label = "main";
    ASSERT_TRUE(app().windows().create(spec));
    ASSERT_TRUE(app().windows().get("main")->show());
  }
  // The application gets this same object in SetUp, so a field changed by a test is what the tray
  // code reads next.
  std::shared_ptr<EntryStartAtLogin> entry = std::make_shared<EntryStartAtLogin>();
};

TEST_F(TrayTest, MenuAndTooltipFollowTheInterfaceLanguage) {
  struct Case {
    const char* locale;
    std::vector<std::string> texts;
    const char* tooltip;
  };
  // A locale without texts of its own, such as "fr", and an empty one both fall back to Simplified
  // Chinese. The empty fourth text belongs to the separator.
  const std::vector<Case> cases = {
      {"en-US", {"Open Main Window", "Close to Tray", "Launch on Startup", "", "Quit"}, "Zindle Vellix"},
      {"zh-HK", {"打開主視窗", "關閉到系統匣", "開機自啟", "", "退出"}, "青禾筆記"},
      {"fr", {"打开主窗口", "关闭到托盘", "开机自启动", "", "退出"}, "青禾笔记"},
      {"", {"打开主窗口", "关闭到托盘", "开机自启动", "", "退出"}, "青禾笔记"},
  };
  config::AppConfig cfg;
  ASSERT_TRUE(setup_tray(app(), cfg));
  std::vector<std::string> ids;
  for (const auto& e : tray().menu()) ids.push_back(e.id);
  // The ids stay the same in every language, and handle_tray_menu_item is called with them.
  EXPECT_EQ(ids, (std::vector<std::string>{"show-main", "toggle-close-to-tray", "toggle-autostart", "", "quit"}));
  EXPECT_EQ(tray().menu()[3].kind, Kind::separator);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    cfg.locale = c.locale;
    ASSERT_TRUE(create_tray(app(), cfg));
    EXPECT_EQ(texts(), c.texts);
    EXPECT_EQ(tray().tooltip(), c.tooltip);
  }
}

TEST_F(TrayTest, OpenWindowsTakeTheirOwnTitlesInTheNewLanguage) {
  // One window for each kind of label. "tile-calendar" shares its prefix with the note tiles but
  // has a title of its own, so it must not be treated as one of them.
  for (const char* label : {"main", "notepad-n1", "tile-n2", "tile-todo", "tile-calendar", "reminder-popup"}) {
    platform::WindowSpec spec;
    spec.label = label;
    // A marker: a window still showing this afterwards was not given a title by create_tray, as is
    // expected for the reminder pop-up.
    spec.title = "unchanged";
    ASSERT_TRUE(app().windows().create(spec));
  }
  config::AppConfig cfg;
  cfg.locale = "en-US";
  ASSERT_TRUE(create_tray(app(), cfg));
  const std::vector<std::pair<const char*, const char*>> titles = {
      {"main", "Zindle Vellix"},
      {"notepad-n1", "Zindle Vellix Quick Note"},
      {"tile-n2", "Zindle Vellix Pin Mode"},
      {"tile-todo", "Zindle Vellix Pin Mode"},
      {"tile-calendar", "Zindle Vellix Calendar"},
      {"reminder-popup", "unchanged"},
  };
  for (const auto& [label, title] : titles) {
    SCOPED_TRACE(label);
    // A title that cannot be read becomes an empty text and fails the comparison, instead of
    // ending the test run.
    EXPECT_EQ(app().windows().get(label)->title().value_or(""), title);
  }
}

// Tiles open and close while the settings change: a window that is gone by
// the time its title changes is no longer open, and the menu is still rebuilt.
TEST_F(TrayTest, ARefreshWhileTilesCloseStillRebuildsTheMenu) {
  ASSERT_TRUE(setup_tray(app(), config::AppConfig{}));
  std::atomic<bool> done{false};
  std::thread tiles([&] {
    for (int i = 0; !done; ++i) {
      platform::WindowSpec spec;
      // Only four labels are reused, each destroyed right after it is created, so create_tray
      // often meets a label whose window has just gone.
      spec.label = fmt::format("tile-n{}", i % 4);
      if (auto w = app().windows().create(spec)) (void)(*w)->destroy();
    }
  });
  // Failures are collected instead of asserted inside the loop. An early return would destroy a
  // thread that has not been joined, and that terminates the whole process.
  std::vector<std::string> failures;
  config::AppConfig cfg;
  // Stops after three failures to keep the report short. The language alternates from round to
  // round, so a menu left over from the previous round shows the wrong text.
  for (int i = 0; i < 2000 && failures.size() < 3; ++i) {
    cfg.locale = i % 2 == 0 ? "en-US" : "zh-HK";
    if (auto st = create_tray(app(), cfg); !st) failures.push_back(core::to_string(st.error()));
    if (tray().menu()[0].text != (i % 2 == 0 ? "Open Main Window" : "打開主視窗"))
      failures.push_back("menu not rebuilt");
  }
  // Must be set before the join, because the thread loops until it sees the flag.
  done = true;
  tiles.join();
  EXPECT_TRUE(failures.empty()) << fmt::format("{}", fmt::join(failures, "; "));
}

TEST_F(TrayTest, TogglesSaveTheOppositeOfTheTickAndRebuildTheMenu) {
  // The stored setting says true while the entry is off. Flipping the stored value would give
  // false, and flipping the tick gives true, so the first toggle shows which one is used.
  change_settings([](config::AppConfig& c) { c.autostart = true; });
  // Start at login was removed outside the application: the tick shows the entry.
  entry->enabled = false;
  ASSERT_TRUE(setup_tray(app(), *config::config_get()));
  EXPECT_EQ(tick("toggle-autostart"), false);

  ASSERT_TRUE(handle_tray_menu_item(app(), "toggle-autostart"));
  EXPECT_TRUE(entry->enabled) << "the opposite of the tick, not of the stored setting";
  EXPECT_TRUE(config::config_get()->autostart);
  EXPECT_EQ(tick("toggle-autostart"), true);
  EXPECT_EQ(config_changes(), 1u);

  // A refused change leaves the settings and the menu as they were.
  entry->fail = true;
  // The entry is asked before the settings are saved, so a refusal leaves the count of change
  // events at 1.
  EXPECT_FALSE(handle_tray_menu_item(app(), "toggle-autostart"));
  EXPECT_TRUE(config::config_get()->autostart);
  EXPECT_EQ(tick("toggle-autostart"), true);
  EXPECT_EQ(config_changes(), 1u);

  // The starting value is read rather than assumed. Two toggles lead away from it and back again,
  // which also brings the event count from 1 to 3.
  const bool first = config::config_get()->close_to_tray;
  for (bool expected : {!first, first}) {
    ASSERT_TRUE(handle_tray_menu_item(app(), "toggle-close-to-tray"));
    EXPECT_EQ(config::config_get()->close_to_tray, expected);
    EXPECT_EQ(tick("toggle-close-to-tray"), expected);
  }
  EXPECT_EQ(config_changes(), 3u);
}

TEST_F(TrayTest, ClosingMainHidesItOnlyWhileATrayShowsTheIcon) {
  open_main();
  ASSERT_TRUE(setup_tray(app(), config::AppConfig{}));
  tray().set_host_running(true);
  ASSERT_TRUE(app().windows().get("main")->close());
  drain();
  // The record has to exist as well: closing hid the window and did not destroy it.
  ASSERT_TRUE(record("main"));
  EXPECT_FALSE(record("main")->visible);
  // The tray brings it back.
  tray().click();
  drain();
  EXPECT_TRUE(record("main")->visible);

  // No tray host: closing quits instead of leaving a process without a window.
  tray().set_host_running(false);
  ASSERT_TRUE(app().windows().get("main")->close());
  // The time limit turns an application that never quits into a failed test instead of one that
  // hangs.
  ASSERT_EQ(exit_status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(stop(), 0);
}

TEST_F(TrayTest, QuitFromTheTrayEndsTheApplication) {
  open_main();
  ASSERT_TRUE(setup_tray(app(), config::AppConfig{}));
  // Goes through the tray's own menu, so it also covers the connection from the menu entry to the
  // handler.
  tray().choose("quit");
  ASSERT_EQ(exit_status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(stop(), 0);
}

}  // namespace
}  // namespace zv::desktop::shell
