// The global shortcuts of the running application on the headless backend:
// the start-up registration, re-registration by the settings save, the
// actions a press starts and the recording of a new shortcut.
#include <gtest/gtest.h>

#include <thread>

#include "config/settings_file.h"
#include "desktop/desktop_fixture.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/settings_applier.h"
#include "desktop/shell/shell_shortcuts.h"
#include "desktop/shell/shell_state.h"
#include "desktop/tiles/tile_windows.h"
#include "platform/headless/desktop.h"
#include "services/notes/ops.h"

namespace zv::desktop::shell {
namespace {

using platform::KeyChord;
using platform::RecordedKey;
namespace mod = platform::key_modifier;

// Never fails and records each switch, so an empty calls list proves that start at login was not
// even attempted, which the enabled flag alone could not show.
class MemoryStartAtLogin : public platform::StartAtLogin {
 public:
  bool enabled = false;
  std::vector<std::string> calls;
  core::Result<bool> is_enabled() override { return enabled; }
  core::Status enable() override {
    calls.push_back("enable");
    enabled = true;
    return {};
  }
  core::Status disable() override {
    calls.push_back("disable");
    enabled = false;
    return {};
  }
};

// Gives the tests typed access to the headless services of the running application and collects
// what it emits and logs.
class ShellShortcutsTest : public test_support::DesktopFixture {
 protected:
  // Looked up anew on each call, so after stop() and start() it yields the object of the new
  // application. The returned reference does not keep that object alive, so don't hold it across a
  // restart.
  platform::headless::HeadlessGlobalShortcuts& shortcuts() {
    return *std::dynamic_pointer_cast<platform::headless::HeadlessGlobalShortcuts>(
        app().state<platform::GlobalShortcuts>());
  }
  platform::headless::HeadlessKeyRecorder& recorder() {
    return *std::dynamic_pointer_cast<platform::headless::HeadlessKeyRecorder>(app().state<platform::KeyRecorder>());
  }
  // Returns the payloads as JSON text in the order they were emitted. The default "*" takes events
  // for every target, while any other value must equal the event's target exactly.
  std::vector<std::string> emitted(std::string_view event, std::string_view target = "*") {
    std::vector<std::string> out;
    for (const auto& e : backend->emitted()) {
      if (e.event == event && (target == "*" || e.target == target)) out.push_back(json::to_string(e.payload));
    }
    return out;
  }
  // Returns void because ASSERT_TRUE can only be used in a function without a return value.
  void open_window(const std::string& label) {
    platform::WindowSpec spec;
    spec.label = label;
    ASSERT_TRUE(app().windows().create(spec));
  }
  std::vector<std::string> logged;
  // The lines pile up in logged for the whole test, restarts included, so a check on its size
  // counts every message so far.
  std::function<void(std::string_view)> log = [this](std::string_view line) { logged.emplace_back(line); };
};

// The chords held after start-up with the fixture's settings. held() is compared as a vector, so
// their order counts: the one from global_shortcut comes first.
const KeyChord kCtrlSpace{mod::ctrl, "Space"};
const KeyChord kAltM{mod::alt, "KeyM"};

TEST_F(ShellShortcutsTest, StartUpRegistersTheSettingsOnceAndReportsARefusal) {
  app().manage<ShellState>(std::make_shared<ShellState>());
  register_startup_shortcuts(app(), log);
  EXPECT_EQ(shortcuts().held(), (std::vector<KeyChord>{kCtrlSpace, kAltM}));
  EXPECT_TRUE(logged.empty());
  // Once per process: a second set-up run registers nothing.
  ASSERT_TRUE(shortcuts().unregister_all());
  // The chords were released by hand just before, so an empty list afterwards can only mean that
  // this call registered nothing.
  register_startup_shortcuts(app(), log);
  EXPECT_TRUE(shortcuts().held().empty());

  // Only a restart lets the registration run again. Without it the next call would do nothing and
  // the refusal would never come up.
  stop();
  start();
  app().manage<ShellState>(std::make_shared<ShellState>());
  // Has to come before the registration, which is when the chord is found to be taken.
  shortcuts().mark_taken(kAltM);
  register_startup_shortcuts(app(), log);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("快捷键注册失败：webview: ")) << logged[0];
  // The event carries the same text as the log line. It is wrapped in a JSON value because
  // emitted() returns serialized payloads, in which a string is quoted and escaped.
  EXPECT_EQ(emitted("shortcut-register-failed"), std::vector<std::string>{json::to_string(json::Value(logged[0]))});
  // Kept for the main page, which had no bridge yet, and handed out once.
  json::Value kept = json::Value::array();
  // The comparison is made on serialized text, so event has to be set before payload to give the
  // same key order.
  json::Value event = json::Value::object();
  event.set("event", "shortcut-register-failed");
  event.set("payload", logged[0]);
  kept.push_back(event);
  EXPECT_EQ(json::to_string(take_startup_events(app())), json::to_string(kept));
  EXPECT_EQ(json::to_string(take_startup_events(app())), "[]");
  // The shortcut registered before the refusal stays in force.
  EXPECT_EQ(shortcuts().held(), (std::vector<KeyChord>{kCtrlSpace}));
}

TEST_F(ShellShortcutsTest, SavingSettingsReRegistersOnlyWhenAShortcutChanged) {
  auto start_at_login = std::make_shared<MemoryStartAtLogin>();
  SettingsApplier shell(start_at_login, &app());
  register_startup_shortcuts(app(), log);
  // This chord belongs to no setting and serves as a marker. It stays in held() as long as a save
  // leaves the registrations alone and vanishes once they are cleared and made anew.
  const KeyChord stray{mod::ctrl | mod::alt, "KeyZ"};
  ASSERT_TRUE(shortcuts().register_chord(stray));

  struct Case {
    const char* name;
    std::function<void(config::AppConfig&)> change;
    std::optional<std::string> error;  // code
    std::vector<KeyChord> held;
    bool autostart_touched;
  };
  // The cases run in order on one application and build on each other. The first two keep the
  // stray chord; the third clears it, so the fourth no longer expects it even though it starts
  // with a successful registration of its own.
  const std::vector<Case> cases = {
      {"theme only", [](config::AppConfig& c) { c.theme = "dark"; }, std::nullopt, {kCtrlSpace, kAltM, stray}, false},
      {"unreadable text",
       [](config::AppConfig& c) { c.global_shortcut = "Shift+K"; },
       "unsupportedShortcut",
       {kCtrlSpace, kAltM, stray},
       false},
      {"held elsewhere, with autostart",
       [this](config::AppConfig& c) {
         // The chord is taken just before the save, so the new registration is refused after the
         // old ones were released. The two chords from the settings come back but the stray one
         // does not, and start at login must not have been called at all, not even switched and
         // undone.
         shortcuts().mark_taken({mod::ctrl, "KeyJ"});
         c.focus_tiles_shortcut = "Ctrl+J";
         c.autostart = true;
       },
       "desktopConfig",
       {kCtrlSpace, kAltM},
       false},
      {"new global",
       [](config::AppConfig& c) { c.global_shortcut = "ctrl + shift + k"; },
       std::nullopt,
       {{mod::ctrl | mod::shift, "KeyK"}, kAltM},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = config::config_get();
    ASSERT_TRUE(before);
    config::AppConfig next = *before;
    c.change(next);
    auto saved = config::config_save(&app(), &shell, next);
    if (c.error) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().code, *c.error);
      // Read back through config_get(), since a refused save must leave the stored settings as
      // they were and not only return an error.
      EXPECT_EQ(config::config_get()->global_shortcut, before->global_shortcut) << "config.json kept the old value";
    } else {
      EXPECT_TRUE(saved) << core::to_string(saved.error());
    }
    EXPECT_EQ(shortcuts().held(), c.held);
    // calls is never cleared between the cases, so a switch made in one of them would fail every
    // later one too.
    EXPECT_EQ(!start_at_login->calls.empty(), c.autostart_touched);
  }
  // The saved text "ctrl + shift + k" is read regardless of case and spaces, and the binding in
  // DesktopState follows the save along with the registered chord.
  EXPECT_EQ(app().state<DesktopState>()->shortcuts().new_note, (ShortcutBinding{mod::ctrl | mod::shift, "KeyK"}));
}

TEST_F(ShellShortcutsTest, PressesRunTheirActions) {
  // Has to precede the registration, which takes the chords from the settings as they are at that
  // moment.
  change_settings([](config::AppConfig& c) { c.toggle_visibility_shortcut = "Ctrl+Alt+H"; });
  register_startup_shortcuts(app(), log);
  open_window("main");
  ASSERT_TRUE(app().windows().get("main")->show());

  const KeyChord toggle{mod::ctrl | mod::alt, "KeyH"};
  ASSERT_TRUE(shortcuts().press(toggle));
  // The action need not be finished when press() returns, so the window record is read only after
  // draining.
  drain();
  EXPECT_FALSE(record("main")->visible);
  ASSERT_TRUE(shortcuts().press(toggle));
  drain();
  EXPECT_TRUE(record("main")->visible);

  // A press and its release make one note, opened for editing at the pointer.
  backend->set_cursor({900, 500});
  ASSERT_TRUE(shortcuts().press(kCtrlSpace));
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  // The tile shows up first and is then placed at the pointer: wait for both.
  const platform::PhysicalPosition at_pointer{900 - 130, 500 - 130};
  std::optional<platform::headless::WindowRecord> tile;
  // Polls up to 800 times with 10 ms between tries, about eight seconds, and stops as soon as the
  // tile is in place. tile is a snapshot, so each round has to fetch it again, and it stays empty
  // if no single note ever appears.
  for (int i = 0; i < 800 && !(tile && tile->position == at_pointer); ++i) {
    auto notes = services::list_notes(*paths);
    if (notes && notes->size() == 1) tile = record(tiles::note_tile_label(notes->front().id));
    if (!(tile && tile->position == at_pointer)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Only the tile's existence is asserted here. A tile in the wrong place gets past this line and
  // is reported below with its actual position.
  ASSERT_TRUE(tile) << "no tile for the new note";
  drain();
  EXPECT_TRUE(tile->spec.url.ends_with("&edit=1")) << tile->spec.url;
  EXPECT_EQ(tile->position, at_pointer);
  // Counted again after draining, so that a second note made late, for example by the release,
  // would be noticed.
  EXPECT_EQ(services::list_notes(*paths)->size(), 1u);
  EXPECT_FALSE(emitted("notes-changed").empty());
}

TEST_F(ShellShortcutsTest, RecordingSendsKeysToItsWindowOnlyAndPutsTheShortcutsBack) {
  register_startup_shortcuts(app(), log);
  open_window("main");
  open_window("tile-n1");

  ASSERT_TRUE(begin_shortcut_recording(app(), "main"));
  EXPECT_TRUE(shortcuts().held().empty()) << "the shortcuts are suspended while recording";
  ASSERT_TRUE(recorder().type({"K", true, false, true, false}));
  EXPECT_EQ(emitted("shortcut-hook-key", "main"),
            std::vector<std::string>{R"({"key":"K","ctrl":true,"alt":false,"shift":true,"meta":false})"});
  // Counted over all targets: one event in total and one for "main" means that "tile-n1", though
  // open, received nothing.
  EXPECT_EQ(emitted("shortcut-hook-key").size(), 1u) << "no other window hears the keys";

  // The recording ends by itself (time limit, focus lost): the shortcuts come
  // back, and its window is told as by Escape, so it shows no recording their
  // keys would now go past.
  recorder().expire();
  EXPECT_EQ(shortcuts().held(), (std::vector<KeyChord>{kCtrlSpace, kAltM}));
  EXPECT_EQ(emitted("shortcut-hook-key", "main"),
            (std::vector<std::string>{R"({"key":"K","ctrl":true,"alt":false,"shift":true,"meta":false})",
                                      R"({"key":"Escape","ctrl":false,"alt":false,"shift":false,"meta":false})"}));
  EXPECT_EQ(emitted("shortcut-hook-key").size(), 2u);

  // A recording that cannot start is an error, with the shortcuts put back.
  auto refused = begin_shortcut_recording(app(), "notepad-gone");
  // No window labelled "notepad-gone" was opened. The checks that follow make sure the failed
  // start left neither the shortcuts suspended nor the recorder running.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "shortcutRecording");
  EXPECT_EQ(shortcuts().held(), (std::vector<KeyChord>{kCtrlSpace, kAltM}));
  EXPECT_FALSE(recorder().recording_label());

  // A fresh start succeeds, so neither the expired nor the refused recording blocks the next one.
  // This time it is ended by an explicit call, which has to restore the same chords in the same
  // order.
  ASSERT_TRUE(begin_shortcut_recording(app(), "main"));
  ASSERT_TRUE(finish_shortcut_recording(app()));
  EXPECT_FALSE(recorder().recording_label());
  EXPECT_EQ(shortcuts().held(), (std::vector<KeyChord>{kCtrlSpace, kAltM}));
}

}  // namespace
}  // namespace zv::desktop::shell
