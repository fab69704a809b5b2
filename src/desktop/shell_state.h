// The desktop shell's own flags, held in application state beside the
// DesktopState (app.manage<ShellState>, registered by the desktop set-up):
// whether the start-up registration of the shortcuts ran, and whether a quit
// is under way (waiting for the open editors to save). Thread-safe.
#pragma once

#include <atomic>

namespace zv::desktop {

struct ShellState {
  std::atomic<bool> shortcuts_registered{false};
  std::atomic<bool> quit_in_progress{false};
};

}  // namespace zv::desktop
