/*
 * Keeps the update state in one JSON file, replacing it when it is missing or cannot be parsed.
 * load_update_state_as_stored returns the file's content untouched; load_update_state normalises
 * it against the running version and the package on disk, then writes it back. These two and
 * write_update_state take no lock, so code that already holds it can call them, while
 * load_update_state_locked and the save functions acquire it themselves. move_corrupt_file takes a
 * label, so other files can be set aside the same way.
 */
#include "updater/state/state_file.h"

#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/time.h"

namespace zv::updater::state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCorruptCode = "updateStateCorrupted";
constexpr std::string_view kCorruptMessage = "更新状态文件已损坏，已重置为空闲状态";
constexpr std::string_view kAssetMissingCode = "updateInstallAssetMissing";
constexpr std::string_view kAssetMissingMessage = "更新包文件不存在或无法读取，请重新下载后再安装";

// The statuses that make no sense without the package file. An available or downloading state is
// left out, as its file need not exist yet.
bool relies_on_package(UpdateStatus status) {
  return status == UpdateStatus::downloaded || status == UpdateStatus::installing ||
         status == UpdateStatus::install_scheduled;
}

// Follows links, so a link whose target is gone counts as missing. The file itself is not opened.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

// "20261221102633": the UTC time as %Y%m%d%H%M%S.
std::string compact_utc_now() {
  std::string out;
  // The first 19 characters are "2026-12-21T10:26:33". Cutting there keeps digits of a fraction or
  // zone offset out, and dropping the separators leaves 14 digits.
  for (char c : core::format_rfc3339(core::now_utc()).substr(0, 19)) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

}  // namespace

fs::path state_file_path(const fs::path& updates_dir) { return updates_dir / kStateFileName; }

UpdateErrorDto new_update_error(std::string_view code, std::string_view message, std::string_view action) {
  return UpdateErrorDto{std::string(code), std::string(message), true, std::string(action)};
}

UpdateStateDto fresh_update_state(std::string_view running_version) {
  UpdateStateDto state;
  state.status = UpdateStatus::idle;
  state.current_version = std::string(running_version);
  state.channel = UpdateChannel::stable;
  return state;
}

// Builds on the fresh state, so no package or install details from before are carried along.
UpdateStateDto failed_update_state(std::string_view running_version, UpdateErrorDto error) {
  UpdateStateDto state = fresh_update_state(running_version);
  state.status = UpdateStatus::failed;
  state.checked_at = core::now_utc();
  state.last_error = std::move(error);
  return state;
}

// Drops only what describes one installation attempt; the status, the last error and the package
// fields stay.
void clear_install_fields(UpdateStateDto& state) {
  state.install_log_path = std::nullopt;
  state.install_mode = std::nullopt;
  state.install_started_at = std::nullopt;
  state.install_scheduled_at = std::nullopt;
  state.install_kind = std::nullopt;
}

UpdateStateDto normalize_update_state(UpdateStateDto state, std::string_view running_version) {
  state.current_version = std::string(running_version);
  // Example: a downloaded state whose package was deleted becomes failed and asks for a new
  // download, while an idle state with the same dead path is unchanged. A state without a path is
  // not judged here.
  if (state.asset_path && relies_on_package(state.status) && !metadata_readable(*state.asset_path)) {
    state.status = UpdateStatus::failed;
    state.last_error = new_update_error(kAssetMissingCode, kAssetMissingMessage, "retryDownload");
  }
  return state;
}

core::Status write_update_state(const fs::path& updates_dir, const UpdateStateDto& state) {
  return core::write_json_atomic(state_file_path(updates_dir), state);
}

core::Result<UpdateStateDto> load_update_state_as_stored(const fs::path& updates_dir,
                                                         std::string_view running_version) {
  const fs::path path = state_file_path(updates_dir);
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    UpdateStateDto fresh = fresh_update_state(running_version);
    // A missing file is no error: the caller gets an idle state, provided it can be written.
    if (auto w = write_update_state(updates_dir, fresh); !w) return std::unexpected(w.error());
    return fresh;
  }
  // In the user's configuration folder: a pipe or a device in its place is
  // refused at once, as an unreadable file is.
  auto bytes = core::read_regular_file(path);
  // An unreadable file is reported and left in place; only content that fails to parse is reset.
  if (!bytes) return std::unexpected(bytes.error());
  auto parsed = parse_update_state(*bytes);
  if (!parsed) {
    // Must come before the write below, which puts the reset state at the same path. If the move
    // fails, the old content stays and the error is returned.
    if (auto moved = move_corrupt_file(path, "state"); !moved) return std::unexpected(moved.error());
    // The loss is shown to the user through the failed state and its last error; the call itself
    // succeeds.
    UpdateStateDto reset =
        failed_update_state(running_version, new_update_error(kCorruptCode, kCorruptMessage, "retry"));
    if (auto w = write_update_state(updates_dir, reset); !w) return std::unexpected(w.error());
    return reset;
  }
  return std::move(*parsed);
}

core::Result<UpdateStateDto> load_update_state(const fs::path& updates_dir, std::string_view running_version) {
  auto stored = load_update_state_as_stored(updates_dir, running_version);
  if (!stored) return stored;
  UpdateStateDto state = normalize_update_state(std::move(*stored), running_version);
  // Written back so that the file agrees with what the caller was given.
  if (auto w = write_update_state(updates_dir, state); !w) return std::unexpected(w.error());
  return state;
}

core::Result<UpdateStateDto> load_update_state_locked(const fs::path& updates_dir, std::string_view running_version,
                                                      const FileLockTiming& timing) {
  // The lock object lives until the return, so reading, repairing and writing back happen under
  // one hold.
  auto lock = acquire_file_lock(state_file_path(updates_dir), timing);
  if (!lock) return std::unexpected(state_lock_error(lock.error()));
  return load_update_state(updates_dir, running_version);
}

core::Status save_update_state(const fs::path& updates_dir, const UpdateStateDto& state, const FileLockTiming& timing) {
  // Covers the write alone, not an earlier load by the caller.
  auto lock = acquire_file_lock(state_file_path(updates_dir), timing);
  if (!lock) return std::unexpected(state_lock_error(lock.error()));
  return write_update_state(updates_dir, state);
}

core::Status save_normalized_update_state(const fs::path& updates_dir, const UpdateStateDto& state,
                                          std::string_view running_version, const FileLockTiming& timing) {
  // Works on a copy: the caller's state keeps its old status even when the saved one became
  // failed.
  return save_update_state(updates_dir, normalize_update_state(state, running_version), timing);
}

core::Status move_corrupt_file(const fs::path& file, std::string_view label) {
  std::error_code ec;
  // Looks at the entry itself, so a link is renamed and its target is not touched. Nothing to move
  // counts as success.
  auto st = fs::symlink_status(file, ec);
  if (ec || !fs::exists(st)) return {};
  const std::string name = fmt::format("{}.corrupt-{}.json", label, compact_utc_now());
  // Stays in the file's own folder, so the rename does not cross file systems. The label "state"
  // gives a name such as state.corrupt-20261221102633.json.
  const fs::path target = file.has_parent_path() ? file.parent_path() / name : fs::path(name);
  fs::rename(file, target, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return {};
}

}  // namespace zv::updater::state
