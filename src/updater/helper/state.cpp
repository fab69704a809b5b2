/*
 * Keeps the helper's record in the shared state file, and waits for, copies and starts things on
 * behalf of the install and rollback steps. A persist call locks, loads, changes, saves and
 * releases in that order, so the change is made to the record as it stands under the lock. The
 * waits ask a process handle in turns of at most half a second against a fixed steady-clock
 * deadline. The folder copy and the save return plain errors for the caller to map; the other
 * steps that can fail return a HelperExitStatus.
 */
#include "updater/helper/state.h"

#include <thread>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace zv::updater::helper {

namespace fs = std::filesystem;

// A timeout and a failed lock both come back as StateWriteFailed; only the log line tells them
// apart. The result of logging is dropped because the status is already settled.
std::expected<FileLockGuard, HelperExitStatus> lock_helper_state(const fs::path& state_path, HelperLog& log,
                                                                 const FileLockTiming& timing) {
  auto lock = acquire_file_lock(state_path, timing);
  if (lock) return std::move(*lock);
  const std::string lock_path = display_path(lock_file_path(state_path));
  if (lock.error().timed_out) {
    (void)log.line(fmt::format("timed out waiting for state lock {}", lock_path));
  } else {
    (void)log.line(fmt::format("failed to acquire state lock {} ({})", lock_path, io_error_text(lock.error().code)));
  }
  return std::unexpected(HelperExitStatus::StateWriteFailed);
}

// Cannot fail: a missing, unreadable or unparsable file gives a fresh idle record on the stable
// channel, so the next save replaces a damaged file. It takes no lock itself; a caller that saves
// the result must already hold one.
UpdateStateDto load_helper_state(const HelperArgs& args) {
  std::optional<UpdateStateDto> read;
  // In the user's configuration folder: a pipe or a device in its place is no
  // state at once, as a damaged file is.
  if (auto text = core::read_regular_file(args.state_path)) {
    if (auto parsed = parse_update_state(*text)) read = std::move(*parsed);
  }
  if (!read) {
    UpdateStateDto fresh;
    fresh.status = UpdateStatus::idle;
    fresh.channel = UpdateChannel::stable;
    fresh.current_version = args.current_version;
    fresh.latest_version = args.target_version;
    return fresh;
  }
  read->current_version = args.current_version;
  // A latest version already on record is kept: with 1.5 in the file and 1.4 on the command line,
  // the record still says 1.5.
  if (!read->latest_version) read->latest_version = args.target_version;
  return *read;
}

// Takes no lock; the caller holds the one from lock_helper_state from the load to this save.
core::Status save_helper_state(const fs::path& state_path, const UpdateStateDto& state) {
  return core::write_json_atomic(state_path, state);
}

namespace {

// The install fields of the record, under the state lock: failed with the
// status's error, or installing (awaiting the relaunch's verification).
HelperStep persist_install_state(const HelperArgs& args, std::optional<HelperExitStatus> failure, HelperLog& log,
                                 const FileLockTiming& timing) {
  // Held over both the load and the save, since a write by another lock holder between the two
  // would otherwise be lost.
  auto lock = lock_helper_state(args.state_path, log, timing);
  if (!lock) return std::unexpected(lock.error());
  UpdateStateDto state = load_helper_state(args);
  state.status = failure ? UpdateStatus::failed : UpdateStatus::installing;
  state.current_version = args.current_version;
  if (!state.latest_version) state.latest_version = args.target_version;
  state.install_log_path = display_path(args.log_path);
  state.install_mode = InstallMode::apply;
  state.install_started_at = core::now_utc();
  state.install_scheduled_at.reset();
  if (failure) {
    state.last_error = install_error_for_status(*failure);
  } else {
    // An error left by an earlier attempt would otherwise stay in the record beside the installing
    // status.
    state.last_error.reset();
  }
  // Kept as a flag so that the lock is released on both outcomes before the function returns.
  const bool saved = save_helper_state(args.state_path, state).has_value();
  const std::string_view what = failure ? "failed install" : "pending verification";
  if (!saved) (void)log.line(fmt::format("failed to persist {} state to {}", what, display_path(args.state_path)));
  lock->release();
  if (!saved) return std::unexpected(HelperExitStatus::StateWriteFailed);
  // The log line is part of the result: when it cannot be written the step fails, although the
  // record is already saved.
  return log.line(failure ? "persisted failed install state" : "persisted install state pending relaunch verification");
}

}  // namespace

HelperStep persist_failed_install(const HelperArgs& args, HelperExitStatus status, HelperLog& log,
                                  const FileLockTiming& timing) {
  return persist_install_state(args, status, log, timing);
}

HelperStep persist_pending_verification(const HelperArgs& args, HelperLog& log, const FileLockTiming& timing) {
  return persist_install_state(args, std::nullopt, log, timing);
}

namespace {

// Whether the process runs another program than `expected`. The process is
// watched, not its file: an executable that was replaced or deleted while it
// runs (the system then names its image "PATH (deleted)") is still the
// expected program at PATH.
bool is_other_program(const platform::Process& process, const std::optional<fs::path>& expected) {
  // In doubt the process counts as the expected one: without an expected path or a readable image
  // the wait goes on instead of ending early.
  if (!expected) return false;
  auto image = process.image();
  if (!image) return false;
  std::string text = image->native();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.erase(text.size() - kDeleted.size());
  std::error_code ec;
  // Resolves links in the expected path even when the file itself is gone. The image path is
  // compared as the system gave it.
  fs::path want = fs::weakly_canonical(*expected, ec);
  if (ec) want = *expected;
  return fs::path(text) != want;
}

}  // namespace

HelperStep wait_for_process_exit(std::uint32_t pid, std::chrono::seconds timeout, HelperLog& log,
                                 const std::optional<fs::path>& expected_image) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // One handle for the whole wait: a number taken over by another program
  // later is never mistaken for the process waited for.
  auto opened = platform::Process::open(static_cast<pid_t>(pid));
  // An open that fails or finds no such process leaves this empty, and the loop then treats the
  // process as gone.
  std::optional<platform::Process> process = opened ? std::move(*opened) : std::nullopt;
  if (process && is_other_program(*process, expected_image)) process.reset();
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return log.fail(fmt::format("timed out waiting for process {} to exit", pid), HelperExitStatus::WaitTimedOut);
    }
    if (!process) break;
    auto ended = process->try_wait();
    if (!ended || *ended) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Cut to the time left so that the last wait does not overrun the deadline: with 1.2 s to go
    // the waits are 500, 500 and about 200 ms.
    auto waited = process->wait_for(std::min<std::chrono::milliseconds>(std::chrono::milliseconds(500), left));
    if (!waited || *waited) break;
  }
  return log.line("application process has exited");
}

std::expected<int, HelperExitStatus> wait_for_installer_process(platform::Process& installer, HelperLog& log,
                                                                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Asked before the deadline is tested, so an installer that ended just as the limit passed
    // still reports its code and not a timeout.
    auto ended = installer.try_wait();
    if (!ended) return std::unexpected(HelperExitStatus::InstallerFailed);
    // An end without an exit code becomes -1, which callers see as a nonzero, failed run.
    if (*ended) return (*ended)->code.value_or(-1);
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)installer.kill();
      (void)installer.wait_for(std::chrono::seconds(30));
      // log.fail gives a HelperStep, so its error is taken out to fit this return type; this
      // relies on it holding an error.
      return std::unexpected(
          log.fail("installer timed out before completion", HelperExitStatus::InstallerTimedOut).error());
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    (void)installer.wait_for(std::min<std::chrono::milliseconds>(std::chrono::milliseconds(500), left));
  }
}

// Each level makes its own folder before walking the source, so an empty folder also appears in
// the copy.
std::expected<void, std::error_code> copy_folder_tree(const fs::path& source, const fs::path& destination,
                                                      HelperFiles& files) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected(ec);
  const fs::path dest_canon = fs::weakly_canonical(destination, ec);
  if (ec) return std::unexpected(ec);
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    const fs::path entry = it->path();
    // Kept apart from ec: an entry whose path cannot be resolved is still copied and does not end
    // the walk.
    std::error_code canon_ec;
    const fs::path entry_canon = fs::weakly_canonical(entry, canon_ec);
    if (!canon_ec && core::path_starts_with(entry_canon, dest_canon)) continue;
    const fs::path copy = destination / entry.filename();
    // Looks at the entry itself and not through a link, so a link to a folder does not lead into
    // the recursion. A link to a file goes on to copy_file.
    const fs::file_status own = it->symlink_status(ec);
    if (ec) return std::unexpected(ec);
    if (fs::is_directory(own)) {
      if (auto r = copy_folder_tree(entry, copy, files); !r) return r;
      continue;
    }
    if (fs::is_symlink(own) && fs::is_directory(fs::status(entry, ec))) continue;  // a folder link is not entered
    // Replaces an error the status call above may have left, so a link without a target is judged
    // by the copy alone.
    ec = files.copy_file(entry, copy);
    if (ec) return std::unexpected(ec);
  }
  // A failed increment turns the iterator into the end, so the loop stops as if it were done; this
  // check reports that error.
  if (ec) return std::unexpected(ec);
  return {};
}

std::expected<platform::Process, HelperExitStatus> relaunch_watched(const fs::path& path, HelperLog& log) {
  if (auto logged = log.line(fmt::format("relaunching executable {}", display_path(path))); !logged) {
    return std::unexpected(logged.error());
  }
  platform::SpawnOptions o{path, {}, false};
  o.new_session = true;
  // The handle goes to the caller, who does the watching. A failed start writes no log line here
  // and shows only in the status.
  auto child = platform::Process::spawn(o);
  if (!child) return std::unexpected(HelperExitStatus::RelaunchFailed);
  return std::move(*child);
}

HelperStep relaunch_application(const fs::path& path, HelperLog& log) {
  const std::string ext = path.filename().extension().string();
  // The extension alone picks the route, in any letter case: Foo.APP also goes through open.
  if (core::ascii_lower(ext) == ".app") {
    if (auto logged = log.line(fmt::format("relaunching app bundle {}", display_path(path))); !logged) return logged;
    auto open = platform::Process::spawn(platform::SpawnOptions{"/usr/bin/open", {path.native()}, true});
    if (!open) return std::unexpected(HelperExitStatus::RelaunchFailed);
    // The exit code of open is the only sign that the launch worked. A failed wait, 24 hours
    // without an end, or any code but 0 is RelaunchFailed.
    auto end = open->wait_for(std::chrono::hours(24));
    if (end && *end && (*end)->code == 0) return {};
    const std::string code = end && *end && (*end)->code ? fmt::format("Some({})", *(*end)->code) : "None";
    return log.fail(fmt::format("open exited with status {}", code), HelperExitStatus::RelaunchFailed);
  }
  if (auto logged = log.line(fmt::format("relaunching executable {}", display_path(path))); !logged) return logged;
  if (!platform::spawn_detached(platform::SpawnOptions{path, {}, false})) {
    return std::unexpected(HelperExitStatus::RelaunchFailed);
  }
  return {};
}

}  // namespace zv::updater::helper
