#include "updater/helper/apply.h"

#include <fmt/format.h>

#include "core/paths.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "platform/process.h"
#include "updater/helper/macos.h"
#include "updater/helper/state.h"
#include "updater/helper/windows.h"

namespace zv::updater::helper {

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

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
  if (core::path_exists(a.target_path)) relaunched = relaunch_application(a.target_path, log);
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
  if (auto gone = wait_for_process_exit(a.wait_pid, seconds(120), log, a.target_path); !gone) {
    return ending_a(a, gone.error(), log);
  }
  return {};
}

// The macOS road: clear stale stages beside the bundle, stage, install (which
// always ends with a status), remove the stage.
HelperExitStatus install_macos_bundle(const HelperPlatform& platform, const HelperArgs& a, HelperLog& log) {
  if (!a.target_path.has_parent_path()) return HelperExitStatus::ReplacementFailed;
  const fs::path folder = a.target_path.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!core::is_valid_utf8(name) || !name.starts_with(".zindle-vellix-update-stage-")) continue;
    std::error_code removed;
    if (it->is_directory(removed) && !it->is_symlink(removed)) {
      fs::remove_all(it->path(), removed);
    } else {
      fs::remove(it->path(), removed);
    }
    const std::string line = removed ? fmt::format("failed to remove stale macOS update stage {} ({})",
                                                   display_path(it->path()), io_error_text(removed))
                                     : fmt::format("removed stale macOS update stage {}", display_path(it->path()));
    if (!log.line(line)) return HelperExitStatus::LogWriteFailed;
  }
  const fs::path stage = helper_work_path(folder, "update-stage", std::nullopt);
  fs::create_directories(stage, ec);
  if (ec) return HelperExitStatus::ReplacementFailed;
  std::string ext = a.asset_path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  ext = core::is_valid_utf8(ext) ? core::ascii_lower(ext) : std::string();
  HelperExitStatus s = install_macos_update(platform, ext, a, stage, log);
  if (core::path_exists(stage)) {
    fs::remove_all(stage, ec);
    if (ec && !log.line(fmt::format("failed to remove temporary update stage {} ({})", display_path(stage),
                                    io_error_text(ec)))) {
      s = HelperExitStatus::LogWriteFailed;
    }
  }
  return s;
}

// Waits for the relaunched new version to report that its main window shows
// (the started marker), at most the platform's start limit; RelaunchFailed,
// with the reason logged, when it ends or the limit passes first.
HelperStep await_start_report(const HelperPlatform& platform, const HelperArgs& a, platform::Process& started,
                              HelperLog& log) {
  const fs::path report = started_marker_path(a.state_path.parent_path(), a.target_version);
  const auto deadline = std::chrono::steady_clock::now() + platform.start_limit;
  for (;;) {
    if (core::path_exists(report)) return log.line("the new version reported that it started");
    auto ended = started.try_wait();
    if (!ended || *ended) {
      const std::optional<int> code = ended && *ended ? (*ended)->code : std::nullopt;
      return log.fail(fmt::format("the new version exited with status {} before it reported that it started; "
                                  "rolling back",
                                  exit_code_text(code)),
                      HelperExitStatus::RelaunchFailed);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return log.fail(fmt::format("the new version did not report that it started within {} ms; rolling back",
                                  platform.start_limit.count()),
                      HelperExitStatus::RelaunchFailed);
    }
    (void)started.wait_for(std::chrono::milliseconds(200));
  }
}

// The previous installation put back after the new version could not be
// started or did not start: the plan closed when that worked, the failure
// recorded, the restored copy started.
HelperStep roll_back_after_relaunch(const HelperPlatform& platform, const HelperArgs& a, const InstallOutcome& outcome,
                                    HelperExitStatus s, HelperLog& log) {
  if (auto rolled = rollback_windows_install(platform, outcome.rollback_plan, log); !rolled) {
    s = rolled.error();
  } else {
    (void)close_rollback_plan(outcome.rollback_plan, log);
  }
  if (auto recorded = persist_failed_install(a, s, log); !recorded) s = recorded.error();
  return std::unexpected(s);
}

// After a good install: pending verification, relaunch, the new version's
// start report, then the rollback plan closed (or the rollback when it does
// not start) and the completion marker.
HelperStep finish_install(const HelperPlatform& platform, const HelperArgs& a, const InstallOutcome& outcome,
                          HelperLog& log) {
  if (auto saved = persist_pending_verification(a, log); !saved) return saved;
  if (auto removed = remove_ready_marker(a.ready_path, log); !removed) return removed;
  const fs::path updates = a.state_path.parent_path();
  const fs::path awaited = start_awaited_marker_path(updates, a.target_version);
  const fs::path report = started_marker_path(updates, a.target_version);
  if (!remove_file_if_present(report)) return std::unexpected(HelperExitStatus::CleanupFailed);
  std::error_code ec;
  fs::create_directories(awaited.parent_path(), ec);
  if (auto left = write_marker_file(
          awaited, fmt::format("awaiting start {}\n", core::format_rfc3339_numeric_offset(core::now_utc())));
      !left) {
    return left;
  }
  auto started = relaunch_watched(outcome.relaunch_target, log);
  if (!started) return roll_back_after_relaunch(platform, a, outcome, started.error(), log);
  if (auto marked = write_relaunch_marker(a, log); !marked) {
    (void)log.line(fmt::format("failed to persist relaunch handoff marker {} ({})",
                               display_path(relaunch_marker_path(a.ready_path)), helper_status_name(marked.error())));
  }
  if (auto reported = await_start_report(platform, a, *started, log); !reported) {
    (void)started->kill();
    (void)started->wait_for(std::chrono::seconds(30));
    (void)remove_file_if_present(awaited);
    HelperStep failed = roll_back_after_relaunch(platform, a, outcome, reported.error(), log);
    // The copy now installed (the restored one) starts again, and the watchdog
    // finds the run completed.
    if (core::path_exists(a.target_path)) (void)relaunch_application(a.target_path, log);
    if (auto completed = write_completion_marker(a, log); !completed) return completed;
    return failed;
  }
  (void)remove_file_if_present(awaited);
  (void)remove_file_if_present(report);
  if (auto closed = close_rollback_plan(outcome.rollback_plan, log); !closed) return closed;
  return write_completion_marker(a, log);
}

}  // namespace

HelperStep apply_update(const HelperArgs& a, HelperLog& log) {
  const HelperPlatform& platform = system_helper_platform();
  if (auto logged = log.line(fmt::format("waiting for process {} to exit before applying update", a.wait_pid));
      !logged) {
    return logged;
  }
  if (!wait_for_process_exit(a.wait_pid, seconds(5), log, a.target_path)) {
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
    case InstallKind::macos_app_bundle:
      return ending_b(a, install_macos_bundle(platform, a, log), log);
    case InstallKind::windows_nsis: {
      auto installed = install_windows_update(platform, a, log);
      if (!installed) return ending_b(a, installed.error(), log);
      return finish_install(platform, a, *installed, log);
    }
  }
  const HelperStep logged = log.line(refusal);
  return ending_b(a, logged ? HelperExitStatus::UnsupportedInstallKind : HelperExitStatus::LogWriteFailed, log);
}

}  // namespace zv::updater::helper
