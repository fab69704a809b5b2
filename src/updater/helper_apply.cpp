/*
 * Waits for the application's process to end, ends it by force once the grace period has passed,
 * then finishes in one of two endings that record the failure and tidy the markers. The choice
 * rests on whether the process is known to be gone: if not, nothing may be started beside it; if
 * so, the installed copy can run again. Both endings go through their steps before choosing the
 * status to return, so a failed write early on does not keep the later markers from being handled.
 */
#include "updater/helper_apply.h"

#include <fmt/format.h>

#include "config/path_ops.h"
#include "platform/process.h"
#include "updater/helper_state.h"

namespace zv::updater {

namespace {

using std::chrono::seconds;

// The steps have already run when this is called, so the list order decides only which failure is
// reported. Both endings pass the original status as the fallback, so their result is an error
// even when each step went well.
HelperStep first_failure(std::initializer_list<const HelperStep*> steps, HelperStep otherwise) {
  for (const HelperStep* s : steps) {
    if (s != nullptr && !*s) return *s;
  }
  return otherwise;
}

// The application may still run: record, keep the watchdog from starting a
// second copy, start nothing.
HelperStep ending_a(const HelperArgs& a, HelperExitStatus s, HelperLog& log) {
  const HelperStep recorded = persist_failed_install(a, s, log);
  const HelperStep completed = write_completion_marker(a, log);
  const HelperStep removed = remove_ready_marker(a.ready_path, log);
  return first_failure({&recorded, &completed, &removed}, std::unexpected(s));
}

// The application has gone: record, start the installed copy again, mark done
// unless that start failed (the watchdog then tries it).
HelperStep ending_b(const HelperArgs& a, HelperExitStatus s, HelperLog& log) {
  const HelperStep recorded = persist_failed_install(a, s, log);
  HelperStep relaunched;
  // A missing target skips the start and leaves relaunched at its default, success, so the
  // completion marker is still written.
  if (config::path_exists(a.target_path)) relaunched = relaunch_application(a.target_path, log);
  HelperStep completed;
  if (relaunched) completed = write_completion_marker(a, log);
  const HelperStep removed = remove_ready_marker(a.ready_path, log);
  return first_failure({&recorded, &completed, &removed, &relaunched}, std::unexpected(s));
}

// Ends the application when the grace period has passed; false when it could
// not be ended (the step's ending A follows).
HelperStep force_end(const HelperArgs& a, HelperLog& log) {
  if (auto logged = log.line(fmt::format("grace period elapsed, force-terminating process {}", a.wait_pid)); !logged) {
    return ending_a(a, HelperExitStatus::LogWriteFailed, log);
  }
  auto opened = platform::Process::open(static_cast<pid_t>(a.wait_pid));
  bool sent = false;
  if (!opened || !*opened) {
    (void)log.line(fmt::format("failed to open process {} for termination", a.wait_pid));
  } else if (auto killed = (*opened)->kill(); !killed) {
    (void)log.line(fmt::format("TerminateProcess failed for {}: {}", a.wait_pid, killed.error().message));
  } else {
    sent = true;
  }
  if (!sent) {
    const HelperStep logged = log.line(fmt::format("failed to terminate process {}", a.wait_pid));
    return ending_a(a, logged ? HelperExitStatus::WaitTimedOut : HelperExitStatus::LogWriteFailed, log);
  }
  if (auto logged = log.line(fmt::format("sent terminate signal to process {}", a.wait_pid)); !logged) {
    return ending_a(a, HelperExitStatus::LogWriteFailed, log);
  }
  // A signal sent is not yet a process gone: only when this second, longer wait succeeds may the
  // caller go on to the ending that starts the application.
  if (auto gone = wait_for_process_exit(a.wait_pid, seconds(120), log, a.target_path); !gone) {
    return ending_a(a, gone.error(), log);
  }
  return {};
}

}  // namespace

HelperStep apply_update(const HelperArgs& a, HelperLog& log) {
  if (auto logged = log.line(fmt::format("waiting for process {} to exit before applying update", a.wait_pid));
      !logged) {
    return logged;
  }
  if (!wait_for_process_exit(a.wait_pid, seconds(5), log, a.target_path)) {
    // force_end has already run its own ending when it fails, so a second one here would record
    // the failure twice.
    if (auto ended = force_end(a, log); !ended) return ended;
  }
  std::string_view refusal;
  switch (a.install_kind) {
    case InstallKind::windows_portable:
      refusal = "windows portable install is manual-only";
      break;
    case InstallKind::windows_msix:
      refusal = "MSIX installs are managed by the Microsoft Store";
      break;
    case InstallKind::unknown:
      refusal = "unsupported install kind";
      break;
    case InstallKind::windows_nsis:
    case InstallKind::macos_app_bundle:
      refusal = "";
      break;
  }
  // An empty refusal marks the two kinds that get the generic line; the status returned does not
  // depend on which text was logged.
  const std::string line =
      refusal.empty() ? fmt::format("no installer road for {} in this build", install_kind_flag_word(a.install_kind))
                      : std::string(refusal);
  const HelperStep logged = log.line(line);
  return ending_b(a, logged ? HelperExitStatus::UnsupportedInstallKind : HelperExitStatus::LogWriteFailed, log);
}

}  // namespace zv::updater
