// How every step of the update helper reports: its exit statuses with the
// error each leaves in the update state, the helper log, the names of its work
// files, and the three marker files (ready, relaunch, completion).
//
// A step returns HelperStep: nothing, or the HelperExitStatus the run ends
// with (its number is the process exit status). The log is one plain text
// file per hand-off that the watched helper and its watchdog both append to,
// one line per entry, no prefix. Markers are written through a work file and a
// rename, so a reader never sees half a marker; readers only test whether one
// exists. Single-threaded use by the helper; the functions keep no state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/time.h"
#include "updater/records.h"

namespace zv::updater::helper {

struct HelperArgs;

enum class HelperExitStatus : int {
  Success = 0,
  InvalidArguments = 2,
  AssetMissing = 3,
  AssetSizeMismatch = 4,
  AssetHashMismatch = 5,
  TargetMissing = 6,
  LogWriteFailed = 7,
  WaitTimedOut = 8,
  UnsupportedInstallKind = 9,
  AssetExtractFailed = 10,
  ReplacementFailed = 11,
  RelaunchFailed = 12,
  StateWriteFailed = 13,
  InstallerFailed = 14,
  InsufficientSpace = 15,
  InstallerTimedOut = 16,
  InstallerCancelled = 17,
  InstallerBusy = 18,
  InstallerFatal = 19,
  InstallerVersionMismatch = 20,
  CleanupFailed = 21,
  AssetUnreadable = 22,
};

using HelperStep = std::expected<void, HelperExitStatus>;

// "Success", "InvalidArguments", ...: the text form log lines show.
std::string_view helper_status_name(HelperExitStatus status);
// The error a failed install with this status leaves in state.json
// (recoverable, with its code, message and action).
UpdateErrorDto install_error_for_status(HelperExitStatus status);

// Whether a file-system error is a full disk (the InsufficientSpace cases).
bool is_disk_full(const std::error_code& error);

// The system's message for an I/O error, then " (os error N)".
std::string io_error_text(const std::error_code& error);

// The helper log, open for appending; closed when destroyed. Move-only.
class HelperLog {
 public:
  // Creates the log's folders and opens it for appending (LogWriteFailed).
  static std::expected<HelperLog, HelperExitStatus> open(const std::filesystem::path& path);
  HelperLog(HelperLog&& other) noexcept;
  HelperLog& operator=(HelperLog&&) = delete;
  ~HelperLog();

  // Appends the text and a line feed, flushed at once (LogWriteFailed).
  HelperStep line(std::string_view text);
  // Logs the line, then fails with `status`, or with LogWriteFailed when the
  // line cannot be written.
  HelperStep fail(std::string_view text, HelperExitStatus status);

 private:
  explicit HelperLog(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

// A path's display text (bytes that are not UTF-8 shown as U+FFFD).
std::string display_path(const std::filesystem::path& path);

// folder / ".zindle-vellix-LABEL-NANOSECONDS[.EXT]", the nanoseconds since 1970
// of `now` (0 before it). Touches no file.
std::filesystem::path helper_work_path(const std::filesystem::path& folder, std::string_view label,
                                       std::optional<std::string_view> extension,
                                       core::Timestamp now = core::now_utc());

// The path with the extension of its final name set to `word` (appended when
// the name has no dot but a leading one).
std::filesystem::path with_extension_word(const std::filesystem::path& path, std::string_view word);
std::filesystem::path relaunch_marker_path(const std::filesystem::path& ready_path);
std::filesystem::path completion_marker_path(const std::filesystem::path& ready_path);

// The start report of a relaunched version, in staging/ of the updates folder
// and named by the version (its canonical text when it parses): the helper
// leaves "start-awaited-TAG.marker" before it relaunches a new version, and
// that version's application renames it to "started-TAG.marker" once its main
// window shows (report_application_started, startup.h).
std::filesystem::path start_awaited_marker_path(const std::filesystem::path& updates_dir, std::string_view version);
std::filesystem::path started_marker_path(const std::filesystem::path& updates_dir, std::string_view version);

// Replaces the file's whole content through a work file and a rename
// (StateWriteFailed; the work file is removed when the rename fails).
HelperStep write_marker_file(const std::filesystem::path& path, std::string_view text);
// "ready TIME", "relaunching TIME", "completed TIME" (RFC 3339, +00:00).
HelperStep write_ready_marker(const std::filesystem::path& ready_path, HelperLog& log);
HelperStep write_relaunch_marker(const HelperArgs& args, HelperLog& log);
HelperStep write_completion_marker(const HelperArgs& args, HelperLog& log);
// CleanupFailed when the ready marker is there and cannot be deleted.
HelperStep remove_ready_marker(const std::filesystem::path& ready_path, HelperLog& log);
// Deletes the file; an absent file counts as deleted.
std::expected<void, std::error_code> remove_file_if_present(const std::filesystem::path& path);

}  // namespace zv::updater::helper
