/*
 * Ends the application by two routes that share the editors' save hand-off. On a user's quit, a
 * save failure lowers the flag in ShellState and shows the main window with the failure texts. A
 * session's end only logs failures and runs the hand-off against a timer; whichever comes first
 * ends the process. Both routes finish in end_now.
 */
#include "desktop/shell/quit.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "desktop/desktop_state.h"
#include "desktop/shell/shell_state.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/main_window.h"

namespace zv::desktop::shell {

namespace {

void end_now(platform::AppHandle& app) {
  tiles::snapshot_tile_windows(app);
  // From here application_ending answers true even for quit_without_saving, which raises no flag
  // in ShellState.
  if (auto state = app.state<DesktopState>()) state->set_quitting();
  app.exit(0);
}

}  // namespace

void quit_application(platform::AppHandle& app) {
  auto shell = app.state<ShellState>();
  if (shell && shell->quit_in_progress.exchange(true)) return;
  auto hand_off = app.state<EditorSaveHandOff>();
  if (!hand_off) {
    end_now(app);
    return;
  }
  hand_off->save_open_editors(app, [&app, shell](std::vector<std::string> failures) {
    if (failures.empty()) {
      end_now(app);
      return;
    }
    json::Value told = json::Value::array();
    for (std::string& failure : failures) {
      std::fprintf(stderr, "quit cancelled: %s\n", failure.c_str());
      told.push_back(json::Value(std::move(failure)));
    }
    // Lowered before the page hears of the failure, since quit_application would ignore the user's
    // retry while the flag is up.
    if (shell) shell->quit_in_progress.store(false);
    if (auto st = windows::show_main_window(app); !st) {
      std::fprintf(stderr, "failed to show main window: %s\n", core::to_string(st.error()).c_str());
    }
    app.emit_to("main", "quit-save-failed", told);
  });
}

void quit_without_saving(platform::AppHandle& app) { end_now(app); }

void end_for_session(platform::AppHandle& app) {
  auto shell = app.state<ShellState>();
  if (shell && shell->session_ending.exchange(true)) return;
  // The timer and the save callback both outlive this call, so they share ownership of the flag;
  // exchange lets just the first of them reach end_now.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto finish = [&app, ended] {
    if (!ended->exchange(true)) end_now(app);
  };
  app.main_thread().post_after(kSessionEndLimit, [ended, finish] {
    if (ended->load()) return;
    std::fprintf(stderr, "ending without the editors' answers: the session's end does not wait longer\n");
    finish();
  });
  auto hand_off = app.state<EditorSaveHandOff>();
  if (!hand_off) {
    finish();
    return;
  }
  hand_off->save_open_editors(app, [finish](std::vector<std::string> failures) {
    for (const std::string& failure : failures) {
      std::fprintf(stderr, "ending although a window could not save: %s\n", failure.c_str());
    }
    finish();
  });
}

bool quit_in_progress(platform::AppHandle& app) {
  auto shell = app.state<ShellState>();
  return shell && shell->quit_in_progress.load();
}

bool application_ending(platform::AppHandle& app) {
  auto shell = app.state<ShellState>();
  if (shell && (shell->quit_in_progress.load() || shell->session_ending.load())) return true;
  auto state = app.state<DesktopState>();
  return state && state->quitting();
}

}  // namespace zv::desktop::shell
