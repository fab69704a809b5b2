// The one-time set-up hook, run by the backend on the main thread when the
// event loop has started.
//
// In order: register the system recycle bin and the desktop keyring
// (CredentialStore, which command bodies and the updater take from there) as
// application state (unless registered already: tests register their own);
// allow images/ and backgrounds/ of the data directory in the asset scope;
// trim the application trash; create the update state, run the updater's
// start-up (its failure is written and the set-up goes on) and register the
// state; run the desktop set-up (the settings
// save's desktop shell with start at login brought in line with the
// settings, then the main window unless an argument is exactly --silent),
// whose failure ends the hook; register a fresh SyncState and start the automatic sync task and the cloud change feed;
// promote legacy conflict notes; start the image pruning thread. An unresolvable data directory skips the scope, trash
// and promotion steps silently. Messages are single English lines on standard error. The steps are injectable so that
// tests can replace each one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "platform/app_handle.h"
#include "platform/window.h"
#include "updater/state/updater_state.h"

namespace zv::app {

struct SetupSteps {
  std::function<core::Result<config::AppPaths>()> resolve;
  std::function<core::Result<std::size_t>(const config::AppPaths&)> prune_trash;
  // The update state of this process and the updater's start-up over it.
  std::function<std::shared_ptr<updater::state::UpdaterState>()> make_updater_state;
  std::function<core::Status(const updater::state::UpdaterState&)> init_updater;
  std::function<core::Status(platform::AppHandle&)> desktop_setup;
  std::function<core::Result<std::size_t>(const config::AppPaths&)> promote_conflicts;
  // Starts the image pruning thread (detached; it lives until its one pass ends).
  std::function<void(platform::AppHandle&)> start_image_pruning;
  // Starts the automatic update check thread (detached, for the life of the process).
  std::function<void(platform::AppHandle&)> start_update_check;
  // Starts the automatic sync task (a thread of its own for the life of the
  // process); unset starts none.
  std::function<void(platform::AppHandle&)> start_auto_sync;
  // Starts the cloud change-feed thread (detached, for the life of the
  // process); unset starts none.
  std::function<void(platform::AppHandle&)> start_cloud_watch;
  // Writes one line (without its line feed) to standard error.
  std::function<void(std::string_view)> log;
};

// Starts `work` on a detached thread of its own. When the system refuses a new
// thread the process stops: "failed to spawn thread: REASON" on standard error,
// exit status 101.
void spawn_detached_or_stop(std::function<void()> work);

// The real steps for this process; `version` is the application's own version text.
SetupSteps default_setup_steps(const std::vector<std::string>& args, const platform::WindowSpec& main_window,
                               const std::string& version);

core::Status setup_app(platform::AppHandle& app, const SetupSteps& steps);

// The desktop set-up of this build: registers the desktop state, the tile
// closer that notes_delete calls and the settings save's desktop shell (start at login through a freedesktop autostart
// entry that passes
// --silent), brings start at login in line with the `autostart` setting,
// keeps the first .md, .markdown or .txt argument (made absolute) for
// take_startup_file and shows the main window unless an argument is exactly
// --silent (once shown, a waiting update helper is told that this version
// started: updater::report_application_started). A failure to sync start at login or to show the main window is
// written with `log` and the set-up goes on.
core::Status setup_desktop_shell(platform::AppHandle& app, const std::vector<std::string>& args,
                                 const platform::WindowSpec& main_window,
                                 const std::function<void(std::string_view)>& log);

}  // namespace zv::app
