// Ending the application from the tray's quit item or the main window's
// close (close to tray off, or no tray shown): the open editors save first,
// then the open tiles are recorded, the quitting flag is set and the loop
// ends with status 0.
//
// The save is asked of an EditorSaveHandOff registered as application state
// (the set-up registers one over the update installer's save hand-off); with
// none the application ends at once. A window that answers that it could not
// save cancels the quit: the main window is shown again and gets the event
// quit-save-failed (payload: an array of the failures' texts, one per window
// that could not save, each naming the draft that window kept), whose page asks the user to
// try again (quit_application) or to end anyway (quit_without_saving). A quit
// asked for while one waits does nothing. Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_handle.h"

namespace zv::desktop::shell {

class EditorSaveHandOff {
 public:
  virtual ~EditorSaveHandOff() = default;
  // Asks the windows that edit notes to save what they hold; `done` runs on
  // the main thread when all answered or the time limit passed, with the text
  // of each window's failure (none when every window that answered saved).
  virtual void save_open_editors(platform::AppHandle& app,
                                 std::function<void(std::vector<std::string> failures)> done) = 0;
  // Asks one window to save what it holds, the same way and with the same
  // time limit; `done` gets that window's failure, if any. It waits while a quit's or an update's save
  // request is open (that one asks this window too) and asks again after it.
  virtual void save_window(platform::AppHandle& app, std::string label,
                           std::function<void(std::optional<std::string> failure)> done) = 0;
};

void quit_application(platform::AppHandle& app);
// Ends at once, without asking the editors: records the open tiles, sets the
// quitting flag and ends the loop with status 0.
void quit_without_saving(platform::AppHandle& app);

// The end of the process asked from outside (SIGTERM, SIGINT, SIGHUP, as the
// session sends when it ends): the same quit with a limit that nothing the user is asked can stretch. The
// editors get their save hand-off; once it is over, or after
// kSessionEndLimit at the latest, the open tiles are recorded, the quitting
// flag is set and the loop ends with 0, whatever a window answered. Asked
// again while it runs, it does nothing. Main thread.
inline constexpr std::chrono::milliseconds kSessionEndLimit(5000);
void end_for_session(platform::AppHandle& app);

// Whether a quit is waiting for the editors.
bool quit_in_progress(platform::AppHandle& app);

// Whether the application is on its way out: a quit waiting for the editors,
// the session's end, or the loop asked to end. A later start is then not taken
// here (it would be lost with this process) but waits to run once this one
// has ended. Main thread.
bool application_ending(platform::AppHandle& app);

}  // namespace zv::desktop::shell
