// The shell on the real desktop backend, under the private X session: global
// shortcuts fired through the X server (xdotool's XTEST key presses), the
// keyboard grab of a recording, and the tray without a tray host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "config/app_paths.h"
#include "config/config_store.h"
#include "desktop/desktop_state.h"
#include "desktop/main_window.h"
#include "desktop/shell_shortcuts.h"
#include "desktop/shell_state.h"
#include "desktop/tile_windows.h"
#include "desktop/tray_menu.h"
#include "platform/backend.h"
#include "platform/key_recorder.h"
#include "platform/x_session.h"
#include "services/notes/notes_ops.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::desktop {
namespace {

using namespace std::chrono_literals;

// Runs the shell against a live X server: a driver thread sends real key presses and polls for
// their effect while the GTK loop runs on the test's own thread. The effects arrive some time
// after their cause, so the checks go through this helper, which asks every 20 ms and once more at
// the deadline, so a condition met during the last sleep still counts. Settings must be stored
// before the run starts, because the shortcuts are registered from inside it.
template <class F>
bool wait_for(F done, std::chrono::milliseconds timeout = 10000ms) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Presses and releases keys through the X server, as a keyboard would.
bool press_keys(std::string_view keys) {
  // The shell's exit status is 0 only if xdotool succeeded. True means the keys were sent, not
  // that the application has handled them, so callers wait for the effect.
  return std::system(fmt::format("xdotool key --clearmodifiers {} >/dev/null 2>&1", keys).c_str()) == 0;
}

class GtkShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& x = test::XSession::get();
    // GTEST_SKIP returns from SetUp, and the test body is then not run.
    if (!x.ok()) GTEST_SKIP() << "no X server for the GTK backend: " << x.why_not();
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    env.set("ZINDLE_VELLIX_DATA_DIR", (tmp.path() / "data").string());
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (tmp.path() / "config").string());
    env.set("XDG_RUNTIME_DIR", (tmp.path() / "run").string());
    env.set("XDG_CACHE_HOME", (tmp.path() / "cache").string());
  }

  // One run of the application with the desktop state, the shell's flags and
  // the window-event handler; `driver` on a thread of its own.
  void run(const std::function<void(platform::AppHandle&)>& driver) {
    platform::BackendOptions o;
    o.identifier = "com.corvanta.test";
    // Stays null until the set-up below has managed both states; window events that come earlier
    // are dropped. It is declared before the backend, so it outlives the backend whose handler
    // refers to it.
    platform::AppHandle* running = nullptr;
    o.on_window_event = [&running](platform::Window& w, const platform::WindowEvent& e) {
      if (running) on_window_event(*running, w, e);
    };
    auto backend = platform::create_gtk_backend(std::move(o));
    ASSERT_TRUE(backend) << core::to_string(backend.error());
    std::thread t;
    (*backend)->run([&](platform::AppHandle& app) -> core::Status {
      app.manage<DesktopState>(std::make_shared<DesktopState>());
      app.manage<ShellState>(std::make_shared<ShellState>());
      running = &app;
      // A watchdog on the main loop: a driver still busy after 60 s fails the test and ends the
      // loop.
      app.main_thread().post_after(60s, [&app] {
        ADD_FAILURE() << "the test did not finish in time";
        app.exit(3);
      });
      // The driver needs its own thread because the loop occupies this one. A failed ASSERT in the
      // driver returns only from the driver, so exit(0) still follows and the loop ends.
      t = std::thread([&app, driver] {
        driver(app);
        app.exit(0);
      });
      return {};
    });
    // If the set-up never ran, there is no thread to join; a started one must be joined before its
    // std::thread is destroyed, or the program terminates.
    if (t.joinable()) t.join();
  }

  // Creates and shows the main window (without the reveal sequence of a
  // secondary window, which would show it again) and waits for its focus.
  static std::shared_ptr<platform::Window> focused_main(platform::AppHandle& app) {
    platform::WindowSpec spec;
    spec.label = "main";
    spec.width = 600;
    spec.height = 400;
    auto made = app.windows().create(spec);
    // EXPECT with an explicit return, since ASSERT expands to a plain return, which a function
    // with a result cannot use.
    EXPECT_TRUE(made);
    if (!made) return nullptr;
    auto main = *made;
    EXPECT_TRUE(main->show());
    EXPECT_TRUE(main->set_focus());
    // Key presses go to the focused window, so callers may send them only after this. A state that
    // cannot be read counts as not yet reached.
    EXPECT_TRUE(wait_for([&] { return main->is_visible().value_or(false) && main->is_focused().value_or(false); }))
        << "the main window did not get the focus";
    return main;
  }

  // Declared before env and so destroyed after it: the variables set in SetUp point into this
  // directory.
  test_support::TempDir tmp{"gtk-shell"};
  test_support::ScopedEnv env;
};

TEST_F(GtkShellTest, RegisteredShortcutsFireFromTheKeyboard) {
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  auto cfg = config::load_app_config(*paths);
  ASSERT_TRUE(cfg);
  // register_startup_shortcuts is handed no settings, so the chord has to reach it through the
  // stored ones. Ctrl+Space is not set here and comes from the settings as loaded.
  cfg->toggle_visibility_shortcut = "Ctrl+Alt+H";
  cfg->open_at_cursor = false;
  ASSERT_TRUE(config::save_app_config(*paths, *cfg));

  run([&](platform::AppHandle& app) {
    std::vector<std::string> logged;
    app.main_thread().call(
        [&] { register_startup_shortcuts(app, [&](std::string_view line) { logged.emplace_back(line); }); });
    // The message is evaluated only on failure, so front() is not called on an empty list.
    ASSERT_TRUE(logged.empty()) << logged.front();
    auto main = focused_main(app);
    ASSERT_TRUE(main);

    ASSERT_TRUE(press_keys("ctrl+alt+h"));
    // The fallbacks differ on purpose: an unreadable visibility counts as visible here and as
    // hidden below, so neither wait can pass on a failed read.
    EXPECT_TRUE(wait_for([&] { return !main->is_visible().value_or(true); })) << "the toggle did not hide main";
    ASSERT_TRUE(press_keys("ctrl+alt+h"));
    EXPECT_TRUE(wait_for([&] { return main->is_visible().value_or(false); })) << "the toggle did not show main";

    // With Num Lock on the chord still fires (its lock variants are grabbed too).
    ASSERT_TRUE(press_keys("Num_Lock"));
    ASSERT_TRUE(press_keys("ctrl+space"));
    std::string tile;
    // The note can be stored before its window is up, so each round looks the note up again and
    // then asks for its tile.
    EXPECT_TRUE(wait_for([&] {
      auto notes = services::list_notes(*paths);
      if (!notes || notes->empty()) return false;
      tile = note_tile_label(notes->front().id);
      auto w = app.windows().get(tile);
      return w && w->is_visible().value_or(false);
    })) << "no note tile opened";
    // Lock state lives in the X server, not in the application, so a second press turns it back
    // off.
    ASSERT_TRUE(press_keys("Num_Lock"));
    EXPECT_EQ(services::list_notes(*paths)->size(), 1u);
  });
}

TEST_F(GtkShellTest, RecordingGrabsTheKeyboardForItsWindowUntilItsTimeLimit) {
  run([&](platform::AppHandle& app) {
    app.main_thread().call([&] { register_startup_shortcuts(app, [](std::string_view) {}); });
    auto main = focused_main(app);
    ASSERT_TRUE(main);
    auto recorder = app.state<platform::KeyRecorder>();
    ASSERT_TRUE(recorder);

    // The recorder's callbacks may run on another thread than this driver, hence the lock around
    // keys and the atomic flag.
    std::mutex m;
    std::vector<platform::RecordedKey> keys;
    std::atomic<bool> ended{false};
    // Taken before start(), so the time measured later cannot come out shorter than the recording
    // itself.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder->start(
        "main", 2s,
        [&](const platform::RecordedKey& k) {
          std::lock_guard lock(m);
          keys.push_back(k);
        },
        [&] { ended = true; }));
    EXPECT_EQ(recorder->recording_label(), "main");
    ASSERT_TRUE(press_keys("ctrl+shift+k"));
    ASSERT_TRUE(press_keys("shift+1"));
    ASSERT_TRUE(press_keys("ctrl+space"));
    auto count = [&] {
      std::lock_guard lock(m);
      return keys.size();
    };
    EXPECT_TRUE(wait_for([&] { return count() == 3; })) << count();
    {
      // The lock ends with this block: count() takes the same mutex, which is not recursive.
      std::lock_guard lock(m);
      ASSERT_EQ(keys.size(), 3u);
      // The first flag is Ctrl and the third Shift. Shift+1 is recorded as "1" with Shift, not as
      // the sign it types.
      EXPECT_EQ(keys[0], (platform::RecordedKey{"K", true, false, true, false}));
      EXPECT_EQ(keys[1], (platform::RecordedKey{"1", false, false, true, false}));
      EXPECT_EQ(keys[2], (platform::RecordedKey{"Space", true, false, false, false}));
    }
    EXPECT_FALSE(ended.load()) << "the recording ended before its time";
    auto paths = config::resolve_data_dir();
    // The shortcuts are registered, so a Ctrl+Space that got past the grab would have made a note.
    EXPECT_TRUE(services::list_notes(*paths).value_or(std::vector<services::NoteMetadata>{}).empty())
        << "the grabbed Ctrl+Space reached the global shortcut";

    EXPECT_TRUE(wait_for([&] { return ended.load(); })) << "the recording outlived its time limit";
    // 100 ms of slack below the 2 s limit.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms) << "the recording ended before its time limit";
    EXPECT_FALSE(recorder->recording_label());
    ASSERT_TRUE(press_keys("k"));
    // That nothing arrives cannot be polled for, so a stray key gets a fixed time to show up.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count(), 3u) << "keys reached the recorder after it ended";
  });
}

TEST_F(GtkShellTest, WithoutATrayHostClosingMainQuits) {
  // Set to 0 only on the driver's last line; an ASSERT that leaves the driver early keeps it at
  // -1.
  int status = -1;
  run([&](platform::AppHandle& app) {
    ASSERT_TRUE(app.main_thread().call([&] { EXPECT_TRUE(setup_tray(app, config::AppConfig{})); }));
    auto main = focused_main(app);
    ASSERT_TRUE(main);
    EXPECT_FALSE(tray_is_shown(app)) << "the private session runs no tray";
    ASSERT_TRUE(main->close());
    EXPECT_TRUE(wait_for([&] { return app.state<DesktopState>()->quitting(); })) << "closing main did not quit";
    status = 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zv::desktop
