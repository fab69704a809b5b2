/*
 * Turns a step's outcome into a log line, an error record for the update state and marker files on
 * disk. A status is looked up in one table that holds its name, code, message and action, so the
 * log and the state draw on the same row. The marker paths are derived from the ready path or from
 * the updates folder and a version, and the ready, relaunch and completion writers go through one
 * routine that makes the folder, logs the write and then replaces the file. A log line that cannot
 * be written is itself a failure and stops the step before its marker appears.
 */
#include "updater/helper/report.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/text/utf8.h"
#include "updater/helper/args.h"
#include "updater/version.h"

namespace zv::updater::helper {

namespace fs = std::filesystem;

namespace {

// One row per status. The views point at string literals, so what row_of and helper_status_name
// return stays valid for the whole run.
struct StatusRow {
  HelperExitStatus status;
  std::string_view name;
  std::string_view code;
  std::string_view message;
  std::string_view action;
};

using S = HelperExitStatus;
// Rows are found by status, so their order is free except for the first, which row_of falls back
// to. The size is written out: a new status needs its row and a count raised by one. A count
// larger than the rows given would compile and leave blank rows at the end. The statuses that
// blame the package itself ask for retryDownload, the rest for retryInstall.
constexpr std::array<StatusRow, 22> kStatuses = {{
    {S::Success, "Success", "updateInstallCompleted", "更新安装助手已完成", "retryInstall"},
    {S::InvalidArguments, "InvalidArguments", "updateInstallHelperInvalidArguments", "更新安装助手参数无效",
     "retryInstall"},
    {S::AssetMissing, "AssetMissing", "updateInstallAssetMissing", "更新包文件不存在或无法读取", "retryDownload"},
    {S::AssetSizeMismatch, "AssetSizeMismatch", "updateInstallAssetSizeMismatch", "更新包大小校验失败",
     "retryDownload"},
    {S::AssetHashMismatch, "AssetHashMismatch", "updateInstallAssetHashMismatch", "更新包哈希校验失败",
     "retryDownload"},
    {S::TargetMissing, "TargetMissing", "updateInstallTargetMissing", "当前安装目标不存在，无法继续", "retryInstall"},
    {S::LogWriteFailed, "LogWriteFailed", "updateInstallLogWriteFailed", "无法写入安装日志", "retryInstall"},
    {S::WaitTimedOut, "WaitTimedOut", "updateInstallWaitTimedOut", "等待应用退出超时，未能继续安装", "retryInstall"},
    {S::UnsupportedInstallKind, "UnsupportedInstallKind", "updateInstallUnsupportedKind",
     "当前安装形态暂不支持应用内更新", "retryInstall"},
    {S::AssetExtractFailed, "AssetExtractFailed", "updateInstallAssetExtractFailed", "无法解包更新资源，安装未完成",
     "retryDownload"},
    {S::ReplacementFailed, "ReplacementFailed", "updateInstallReplaceFailed", "替换当前安装内容失败", "retryInstall"},
    {S::RelaunchFailed, "RelaunchFailed", "updateInstallRelaunchFailed", "更新完成后重新启动应用失败", "retryInstall"},
    {S::StateWriteFailed, "StateWriteFailed", "updateInstallStateWriteFailed", "无法写入安装状态文件", "retryInstall"},
    {S::InstallerFailed, "InstallerFailed", "updateInstallInstallerFailed", "更新安装程序执行失败", "retryInstall"},
    {S::InsufficientSpace, "InsufficientSpace", "updateInstallInsufficientSpace", "可用磁盘空间不足，无法继续安装更新",
     "retryInstall"},
    {S::InstallerTimedOut, "InstallerTimedOut", "updateInstallInstallerTimedOut", "更新安装程序执行超时",
     "retryInstall"},
    {S::InstallerCancelled, "InstallerCancelled", "updateInstallInstallerCancelled", "更新安装已被取消",
     "retryInstall"},
    {S::InstallerBusy, "InstallerBusy", "updateInstallInstallerBusy", "另一个安装程序正在运行，请稍后重试",
     "retryInstall"},
    {S::InstallerFatal, "InstallerFatal", "updateInstallInstallerFatal", "更新安装程序返回了致命错误", "retryInstall"},
    {S::InstallerVersionMismatch, "InstallerVersionMismatch", "updateInstallVersionMismatch", "安装完成后版本校验失败",
     "retryInstall"},
    {S::CleanupFailed, "CleanupFailed", "updateInstallCleanupFailed", "安装后清理临时文件失败", "retryInstall"},
    {S::AssetUnreadable, "AssetUnreadable", "updateInstallAssetUnreadable", "更新包文件存在但无法读取",
     "retryDownload"},
}};

const StatusRow& row_of(HelperExitStatus status) {
  for (const StatusRow& row : kStatuses) {
    if (row.status == status) return row;
  }
  // Reached only by a value without a row, such as 1, which the enum does not define.
  return kStatuses[0];
}

// A bare file name has no folder to make and counts as done. A folder that already exists is no
// error either.
HelperStep create_parent_folders(const fs::path& path) {
  if (!path.has_parent_path()) return {};
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(HelperExitStatus::StateWriteFailed);
  return {};
}

// `what` names the marker in the log and `word` opens its content, so "relaunch" is logged while
// "relaunching" and the time are written. The log line comes first: when it fails, no marker is
// left.
HelperStep write_named_marker(const fs::path& path, std::string_view what, std::string_view word, HelperLog& log) {
  if (auto made = create_parent_folders(path); !made) return made;
  if (auto logged = log.line(fmt::format("writing helper {} marker {}", what, display_path(path))); !logged) {
    return logged;
  }
  return write_marker_file(path, fmt::format("{} {}\n", word, core::format_rfc3339_numeric_offset(core::now_utc())));
}

}  // namespace

std::string_view helper_status_name(HelperExitStatus status) { return row_of(status).name; }

// The `true` marks the error as recoverable for every status.
UpdateErrorDto install_error_for_status(HelperExitStatus status) {
  const StatusRow& row = row_of(status);
  return UpdateErrorDto{std::string(row.code), std::string(row.message), true, std::string(row.action)};
}

// Compares with a portable condition rather than a number, so an ENOSPC matches whether the error
// carries the system or the generic category.
bool is_disk_full(const std::error_code& error) { return error == std::errc::no_space_on_device; }

// The value is read as an errno number, so the error must come from the system or generic
// category.
std::string io_error_text(const std::error_code& error) {
  return fmt::format("{} (os error {})", std::strerror(error.value()), error.value());
}

std::expected<HelperLog, HelperExitStatus> HelperLog::open(const fs::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(HelperExitStatus::LogWriteFailed);
  }
  // "a" puts each write at the current end of the file, which lets the helper and its watchdog
  // share one log. "e" closes the descriptor on exec, so a program started later does not hold the
  // log open.
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (file == nullptr) return std::unexpected(HelperExitStatus::LogWriteFailed);
  return HelperLog(file);
}

// The source is left with a null file, so only one of the two objects closes it. A line sent to
// the moved-from log fails with LogWriteFailed.
HelperLog::HelperLog(HelperLog&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

HelperLog::~HelperLog() {
  if (file_ != nullptr) std::fclose(file_);
}

HelperStep HelperLog::line(std::string_view text) {
  if (file_ == nullptr) return std::unexpected(HelperExitStatus::LogWriteFailed);
  // Writes are buffered, so a full disk may show up only in the flush. All three results count as
  // one failure, and part of the line may already be in the file by then.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fputc('\n', file_) == EOF ||
      std::fflush(file_) != 0) {
    return std::unexpected(HelperExitStatus::LogWriteFailed);
  }
  return {};
}

// Has no successful outcome: the result holds either LogWriteFailed or `status`. Callers rely on
// this when they return it directly or take its error().
HelperStep HelperLog::fail(std::string_view text, HelperExitStatus status) {
  if (auto logged = line(text); !logged) return logged;
  return std::unexpected(status);
}

std::string display_path(const fs::path& path) { return core::utf8_lossy(path.native()); }

// Label "marker", extension "tmp" and a time of 1700000000 seconds give
// ".zindle-vellix-marker-1700000000000000000.tmp". The name is unique only by its time: the same
// folder, label, extension and nanosecond give the same path.
fs::path helper_work_path(const fs::path& folder, std::string_view label, std::optional<std::string_view> extension,
                          core::Timestamp now) {
  const auto ns = (now - core::Timestamp{}).count();
  std::string name = fmt::format(".zindle-vellix-{}-{}", label, ns < 0 ? 0 : ns);
  if (extension) name += fmt::format(".{}", *extension);
  return folder / name;
}

// Only what follows the last dot is replaced: "app.ready" with "done" becomes "app.done", and
// "copy-1.2" with "plan" becomes "copy-1.plan". Paths that differ only after their last dot
// therefore share one result.
fs::path with_extension_word(const fs::path& path, std::string_view word) {
  std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  // A leading dot belongs to the name, so ".ready" becomes ".ready.done" and "copy" becomes
  // "copy.done".
  if (dot == std::string::npos || dot == 0) {
    name += ".";
  } else {
    name.erase(dot + 1);
  }
  name += word;
  return path.parent_path() / name;
}

namespace {

// Both start markers take their tag from here, so the helper and the started application agree on
// the file name even if they spell the version differently, as long as it parses to the same text.
std::string start_marker_tag(std::string_view version) {
  auto parsed = parse_version(version);
  std::string text = parsed ? to_string(*parsed) : std::string(version);
  for (char& c : text) {
    // Works byte by byte, so a two-byte UTF-8 character becomes two underscores. Slashes are
    // replaced as well, which keeps the marker directly in staging/.
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!keep) c = '_';
  }
  return text.empty() ? std::string("unknown") : text;
}

}  // namespace

fs::path start_awaited_marker_path(const fs::path& updates_dir, std::string_view version) {
  return updates_dir / "staging" / fmt::format("start-awaited-{}.marker", start_marker_tag(version));
}

fs::path started_marker_path(const fs::path& updates_dir, std::string_view version) {
  return updates_dir / "staging" / fmt::format("started-{}.marker", start_marker_tag(version));
}

fs::path relaunch_marker_path(const fs::path& ready_path) { return with_extension_word(ready_path, "relaunching"); }
fs::path completion_marker_path(const fs::path& ready_path) { return with_extension_word(ready_path, "done"); }

// Does not create the folder: a missing one makes the open fail with StateWriteFailed. A path
// without a folder part is refused as well.
HelperStep write_marker_file(const fs::path& path, std::string_view text) {
  if (!path.has_parent_path()) return std::unexpected(HelperExitStatus::StateWriteFailed);
  // The work file lies in the marker's own folder, so the rename stays on one file system and
  // replaces an older marker in one step.
  const fs::path work = helper_work_path(path.parent_path(), "marker", "tmp");
  std::FILE* file = std::fopen(work.c_str(), "we");
  if (file == nullptr) return std::unexpected(HelperExitStatus::StateWriteFailed);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The file is closed even after a short write, and the close is checked because buffered bytes
  // may reach the disk only then.
  const bool closed = std::fclose(file) == 0;
  std::error_code ec;
  if (!written || !closed) {
    fs::remove(work, ec);
    return std::unexpected(HelperExitStatus::StateWriteFailed);
  }
  fs::rename(work, path, ec);
  if (ec) {
    // A separate error code, so that the removal does not overwrite the rename's error.
    std::error_code remove_ec;
    fs::remove(work, remove_ec);
    return std::unexpected(HelperExitStatus::StateWriteFailed);
  }
  return {};
}

HelperStep write_ready_marker(const fs::path& ready_path, HelperLog& log) {
  return write_named_marker(ready_path, "ready", "ready", log);
}

HelperStep write_relaunch_marker(const HelperArgs& args, HelperLog& log) {
  return write_named_marker(relaunch_marker_path(args.ready_path), "relaunch", "relaunching", log);
}

HelperStep write_completion_marker(const HelperArgs& args, HelperLog& log) {
  return write_named_marker(completion_marker_path(args.ready_path), "completion", "completed", log);
}

std::expected<void, std::error_code> remove_file_if_present(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  // fs::remove reports an absent file as "nothing removed" without an error. The extra test keeps
  // absence a success even if it does arrive as one.
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec);
  return {};
}

// A failed log line is ignored here, so the caller still gets CleanupFailed, the error that
// matters.
HelperStep remove_ready_marker(const fs::path& ready_path, HelperLog& log) {
  auto removed = remove_file_if_present(ready_path);
  if (removed) return {};
  (void)log.line(fmt::format("failed to remove helper ready marker {} ({})", display_path(ready_path),
                             io_error_text(removed.error())));
  return std::unexpected(HelperExitStatus::CleanupFailed);
}

}  // namespace zv::updater::helper
