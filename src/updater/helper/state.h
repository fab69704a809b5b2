// The update helper's side of the shared state file and the processes it
// waits for and starts.
//
// The helper takes the same state lock as the application (acquire_file_lock
// on state_path) around every read-modify-write of state.json, and holds no
// lock while a process is started or waited for. Processes are watched through
// platform::Process handles, never by a bare process number. Single-threaded.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/process.h"
#include "updater/file_lock.h"
#include "updater/helper/args.h"
#include "updater/helper/platform.h"
#include "updater/helper/report.h"

namespace zv::updater::helper {

// The state lock (StateWriteFailed, with its reason logged, when not taken).
std::expected<FileLockGuard, HelperExitStatus> lock_helper_state(const std::filesystem::path& state_path,
                                                                 HelperLog& log, const FileLockTiming& timing = {});
// The record at state_path with currentVersion and a missing latestVersion
// taken from the command line; the fresh record when there is no valid one.
UpdateStateDto load_helper_state(const HelperArgs& args);
core::Status save_helper_state(const std::filesystem::path& state_path, const UpdateStateDto& state);
// Records the status as the failed install, under the state lock.
HelperStep persist_failed_install(const HelperArgs& args, HelperExitStatus status, HelperLog& log,
                                  const FileLockTiming& timing = {});
// Records the installed update as awaiting the relaunch's verification
// (installing, no error), under the state lock.
HelperStep persist_pending_verification(const HelperArgs& args, HelperLog& log, const FileLockTiming& timing = {});

// Waits until the process is gone ("application process has exited") or the
// timeout passes ("timed out waiting for process {} to exit", WaitTimedOut).
// With an expected image, a process number that runs another program counts
// as gone (the number was handed on).
HelperStep wait_for_process_exit(std::uint32_t pid, std::chrono::seconds timeout, HelperLog& log,
                                 const std::optional<std::filesystem::path>& expected_image = std::nullopt);

// Waits for an installer child: its exit code, InstallerFailed when it cannot
// be asked, or, after `limit` (900 s), InstallerTimedOut once it has been
// ended and reaped ("installer timed out before completion"), so a rollback
// never runs beside it.
std::expected<int, HelperExitStatus> wait_for_installer_process(
    platform::Process& installer, HelperLog& log, std::chrono::milliseconds limit = std::chrono::seconds(900));

// Copies a folder tree into `destination` (made with its parents): files
// replace files of the same name, folder links are not entered, and a
// destination inside the source is never copied into itself. The first error
// ends the copy; what was copied stays. Each file goes through `files`.
std::expected<void, std::error_code> copy_folder_tree(const std::filesystem::path& source,
                                                      const std::filesystem::path& destination,
                                                      HelperFiles& files = system_helper_files());

// Starts the installed application again, not waiting for it (an application
// bundle through /usr/bin/open, waited for).
HelperStep relaunch_application(const std::filesystem::path& path, HelperLog& log);
// Starts the installed executable again as a child in a session of its own
// ("relaunching executable {}"), so that the helper can see it end; it runs
// on when the helper ends. RelaunchFailed or LogWriteFailed.
std::expected<platform::Process, HelperExitStatus> relaunch_watched(const std::filesystem::path& path, HelperLog& log);

}  // namespace zv::updater::helper
