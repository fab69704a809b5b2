// The updater's side of the update_ commands and the update:// events.
//
// The command rows (src/app) decode the arguments and hand over what the
// platform offers: an event sender to every window, a way to run work on the
// blocking pool, and the keyring. The bodies here hold no state of their own:
// they read the UpdaterState, the state and settings files and the keyring.
//
// The state view (the result of update_status and the payload of the state
// events) is state.json as loaded at the moment of sending, with installKind
// set to the running copy's. Event order of one check: update://checking,
// update://checked (when the state can be re-read), then for a failed manual
// check update://error.
//
// Thread: call from a command task or the automatic check thread; the bodies
// block on file locks and, through the release feeds, on the network.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json/json.h"
#include "core/time.h"
#include "platform/credential_store.h"
#include "updater/check/check.h"
#include "updater/download/download.h"
#include "updater/install/handoff.h"
#include "updater/records.h"
#include "updater/state/settings.h"
#include "updater/state/updater_state.h"

namespace zv::updater {

// Delivers one event to every window.
using EmitEvent = std::function<void(std::string_view event, const json::Value& payload)>;
// Runs work on the blocking pool and waits for it; an error when the work died.
using RunBlocking = std::function<core::Status(const std::function<void()>& work)>;

// The state view of a loaded state.
json::Value state_view(const state::UpdaterState& state, const UpdateStateDto& loaded);
json::Value error_payload(const UpdateErrorDto& error);

core::Result<UpdateStateDto> update_status(const state::UpdaterState& state);

// state.json to checking: checkedAt now, no lastError.
core::Result<UpdateStateDto> mark_update_checking(const state::UpdaterState& state);

// The tail of every check: update://checked with the re-read state, and for a
// failed manual check update://error with the stored lastError when its code
// is the returned error's (else the returned error with action retry).
core::Result<UpdateCheckResult> run_update_check_task(const state::UpdaterState& state, const EmitEvent& emit,
                                                      bool manual, core::Result<UpdateCheckResult> outcome);

// The update error for update://error after a failed download or install.
UpdateErrorDto resolve_update_error_dto(const state::UpdaterState& state, const core::AppError& error,
                                        std::string_view default_action);

// update_check: one task at a time; the marking and the check run through
// `run_blocking`; the task slot is freed before the closing events.
core::Result<UpdateCheckResult> update_check(state::UpdaterState& state, platform::CredentialStore* store,
                                             const EmitEvent& emit, const RunBlocking& run_blocking, bool manual,
                                             const check::ReleaseFeeds& feeds);

// The automatic check: nothing when no state, automatic checking is off or
// the interval since lastAutoCheckAt has not passed at `now`; a check refused
// because another update task runs counts as done.
core::Status run_auto_update_check(state::UpdaterState* state, platform::CredentialStore* store, const EmitEvent& emit,
                                   core::Timestamp now, const check::ReleaseFeeds& feeds);

// One tick of the automatic check thread: run_auto_update_check, and on an
// error one line "failed to run automatic update check: CODE: MESSAGE" through
// `log` and update://auto-check-error with the error's code and message,
// recoverable, action retry.
void auto_update_check_tick(state::UpdaterState* state, platform::CredentialStore* store, const EmitEvent& emit,
                            core::Timestamp now, const check::ReleaseFeeds& feeds,
                            const std::function<void(std::string_view)>& log);

// update_settings_save: refused for a copy whose updates the store manages.
core::Result<state::UpdateSettingsDto> update_settings_save(const state::UpdaterState& state,
                                                            platform::CredentialStore* store,
                                                            const state::UpdateSettingsDto& settings);

// update_install_prepare_report: the report of the window that sent it.
void update_install_prepare_report(state::UpdaterState& state, std::string_view request_id,
                                   std::string_view window_label, InstallPrepareReportStatus status,
                                   std::optional<std::string> message);

// update_download: the source argument ("github" or "mirrorChyan" once
// trimmed; updateDownloadSourceInvalid with the text as received), then one
// task at a time (a download, which update_cancel can stop). The job runs
// through `run_blocking` and sends update://download-progress; afterwards
// update://download-finished with the re-read state, or update://error.
// `prepare` adjusts the job (tests point it at loopback feeds and hosts).
core::Result<download::DownloadResult> update_download(state::UpdaterState& state, platform::CredentialStore* store,
                                                       const EmitEvent& emit, const RunBlocking& run_blocking,
                                                       const std::optional<std::string>& source,
                                                       const std::function<void(download::DownloadJob&)>& prepare = {});

// The windows asked to save before an installation.
struct PrepareWindows {
  // Labels of the open windows (hidden ones too).
  std::function<std::vector<std::string>()> labels;
  // Sends update://prepare-install with the payload to one window; an error
  // counts as that window's failed report.
  std::function<core::Status(std::string_view label, const json::Value& payload)> send;
};
struct PrepareTiming {
  std::chrono::milliseconds poll{100};
  std::chrono::seconds first{30};
  std::chrono::seconds per_window{3};
  std::chrono::seconds most{120};
};

// The pre-install save request: asks every window (and every window opened
// meanwhile) to save, waits for all answers. updateInstallSaveFailed with the
// failing window's message or for a stale request, updateInstallSaveTimedOut
// after 30 s (longer for many pending windows, at most 120 s).
core::Status run_install_prepare(state::UpdaterState& state, const PrepareWindows& windows,
                                 const PrepareTiming& timing = {});

// update_install: one task at a time; the save request, then the hand-off
// through `run_blocking`; update://install-finished with the re-read state or
// update://error. `end_process` is called after an apply hand-off unless the
// re-read state says failed (it ends the application shortly after the answer).
core::Result<install::InstallReport> update_install(state::UpdaterState& state, const EmitEvent& emit,
                                                    const RunBlocking& run_blocking, const PrepareWindows& windows,
                                                    const std::function<void()>& end_process,
                                                    const PrepareTiming& timing = {},
                                                    const install::HandshakeTiming& handshake = {});

// The keyring the update commands use when none is registered.
platform::CredentialStore& missing_keyring();

}  // namespace zv::updater
