// The save before quitting, over the update installer's save hand-off: the
// host emits update://prepare-install {requestId, windowLabel, pendingWindows,
// timeoutSeconds} and each listed window saves its open note and answers
// with update_install_prepare_report, recorded in the UpdaterState. The
// windows asked are the open ones among those whose page holds note text and
// answers (the main window, the notepads, the note tiles); closed windows drop
// out while it waits. It waits on main-thread timers (the
// answers arrive as commands on the main thread) until every window answered
// or the time limit passed; then the quit goes on. Every window that answers
// "failed" is reported to the caller, which keeps the application running.
// A window closed by the window manager is asked alone the same way (only its
// page gets the event), once no other request is open.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/quit.h"

namespace zv::app {

// Whether a window's page holds typed text and answers the save hand-off:
// "main", "notepad-…", the note tiles "tile-…" and the todo tile "tile-todo"
// (a todo's text edited in place), not "tile-calendar".
bool answers_save_hand_off(std::string_view label);
// The open windows that do, in the order the window registry lists them.
std::vector<std::string> open_editing_windows(platform::AppHandle& app);

class UpdaterSaveHandOff final : public desktop::shell::EditorSaveHandOff {
 public:
  explicit UpdaterSaveHandOff(std::chrono::milliseconds limit = std::chrono::seconds(4)) : limit_(limit) {}
  void save_open_editors(platform::AppHandle& app,
                         std::function<void(std::vector<std::string> failures)> done) override;
  void save_window(platform::AppHandle& app, std::string label,
                   std::function<void(std::optional<std::string> failure)> done) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace zv::app
