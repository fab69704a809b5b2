/*
 * Ends the application once the open editors have answered a save request. quit_application raises
 * a flag in ShellState, passes a callback to the EditorSaveHandOff and returns; the callback
 * either ends the process or lowers the flag and brings the main window back with the failure's
 * text.
 */
#include "desktop/quit.h"

#include <cstdio>

#include "desktop/desktop_state.h"
#include "desktop/main_window.h"
#include "desktop/shell_state.h"
#include "desktop/tile_windows.h"

namespace zv::desktop {

namespace {

void end_now(platform::AppHandle& app) {
  snapshot_tile_windows(app);
  if (auto state = app.state<DesktopState>()) state->set_quitting();
  app.exit(0);
}

}  // namespace

void quit_application(platform::AppHandle& app) {
  auto shell = app.state<ShellState>();
  // exchange raises the flag and reads its old value in one step, so a repeated request returns
  // here while the first still waits.
  if (shell && shell->quit_in_progress.exchange(true)) return;
  auto hand_off = app.state<EditorSaveHandOff>();
  if (!hand_off) {
    end_now(app);
    return;
  }
  hand_off->save_open_editors(app, [&app, shell](std::optional<std::string> failure) {
    if (!failure) {
      end_now(app);
      return;
    }
    std::fprintf(stderr, "quit cancelled: %s\n", failure->c_str());
    if (shell) shell->quit_in_progress.store(false);
    if (auto st = show_main_window(app); !st) {
      std::fprintf(stderr, "failed to show main window: %s\n", core::to_string(st.error()).c_str());
    }
    app.emit_to("main", "quit-save-failed", json::Value(*failure));
  });
}

void quit_without_saving(platform::AppHandle& app) { end_now(app); }

bool quit_in_progress(platform::AppHandle& app) {
  auto shell = app.state<ShellState>();
  return shell && shell->quit_in_progress.load();
}

}  // namespace zv::desktop
