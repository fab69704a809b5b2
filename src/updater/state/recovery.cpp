/*
 * Brings the stored update state out of any status that claims work still in progress, and decides
 * whether a recorded package can be installed once more. The state is loaded as stored and
 * compared with the running version before it is normalised, because normalising may already turn
 * an installing state into a failed one. What remains goes through a switch on the status, where
 * recorded_package_intact picks the retry to offer. One hold of the file lock spans the load, the
 * decision and the write.
 */
#include "updater/state/recovery.h"

#include <algorithm>
#include <system_error>

#include "core/digest.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "core/time.h"
#include "updater/state/state_file.h"
#include "updater/state/updater_state.h"
#include "updater/version.h"

namespace zv::updater::state {

namespace fs = std::filesystem;

namespace {

bool is_hex_digest(std::string_view text) { return text.size() == 64 && core::is_hex_digits(text); }

// Whether `inner` lies strictly below `outer`; both canonical.
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  // Compares whole path components, not characters, so /u/downloads-old does not count as inside
  // /u/downloads. For /u/downloads/1.2 the outer path is used up and "1.2" is left over, which
  // gives true; equal paths leave nothing over and give false.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end() && i != inner.end();
}

// Removes the folder that held the installed package, but only when it is a
// real folder strictly inside downloads/ once every link is resolved.
void remove_package_folder(const fs::path& updates_dir, const std::string& asset_path) {
  const fs::path folder = fs::path(asset_path).parent_path();
  std::error_code ec;
  // Does not follow the link, so a folder that is itself a link stops here; links higher up are
  // resolved by canonical below.
  auto st = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(st)) return;
  fs::path real = fs::canonical(folder, ec);
  if (ec) return;
  fs::path downloads = fs::canonical(updates_dir / "downloads", ec);
  if (ec || !strictly_inside(real, downloads)) return;
  // The error is dropped on purpose of the order in the caller: the new state is already written,
  // and leftover files do not change it.
  fs::remove_all(real, ec);
}

}  // namespace

bool recorded_package_intact(const UpdateStateDto& state) {
  if (!state.asset_path) return false;
  // A size of 0 says nothing about the package.
  const std::uint64_t size = state.asset_size.value_or(0);
  // With neither a size nor a digest there is nothing to compare the file with.
  if (size == 0 && !state.asset_sha256) return false;
  std::error_code ec;
  const fs::path file(*state.asset_path);
  auto st = fs::status(file, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  if (size != 0) {
    auto length = fs::file_size(file, ec);
    if (ec || length != size) return false;
  }
  if (state.asset_sha256) {
    std::string_view expected = core::trim_unicode_whitespace(*state.asset_sha256);
    // A malformed digest fails the check even when the size matched.
    if (!is_hex_digest(expected)) return false;
    auto actual = core::sha256_file_hex(file);
    if (!actual || *actual != core::ascii_lower(expected)) return false;
  }
  return true;
}

core::Result<UpdateStateDto> recover_update_state(const fs::path& updates_dir, std::string_view running_version,
                                                  const FileLockTiming& timing) {
  // Held until the function returns, so the writes below use write_update_state; save_update_state
  // would ask for the same lock again.
  auto lock = acquire_file_lock(state_file_path(updates_dir), timing);
  if (!lock) return std::unexpected(state_lock_error(lock.error()));

  auto stored = load_update_state_as_stored(updates_dir, running_version);
  if (!stored) return stored;

  // An installation that worked is recognised first: the package may be gone already.
  if (stored->status == UpdateStatus::installing && stored->latest_version &&
      same_version_text(running_version, *stored->latest_version)) {
    UpdateStateDto done = fresh_update_state(running_version);
    done.channel = stored->channel;
    done.checked_at = core::now_utc();
    if (auto w = write_update_state(updates_dir, done); !w) return std::unexpected(w.error());
    // Only after the write: if that fails, the stored state still names a package that is there.
    if (stored->asset_path) remove_package_folder(updates_dir, *stored->asset_path);
    return done;
  }

  UpdateStateDto state = normalize_update_state(std::move(*stored), running_version);
  switch (state.status) {
    case UpdateStatus::checking:
      state.status = UpdateStatus::idle;
      state.last_error = new_update_error("updateCheckInterrupted", "上次检查更新被中断，已恢复为空闲状态", "retry");
      break;
    case UpdateStatus::downloading:
      state.status = UpdateStatus::failed;
      state.last_error =
          new_update_error("updateDownloadInterrupted", "上次下载被中断，已清理为可重试状态", "retryDownload");
      break;
    case UpdateStatus::installing:
    case UpdateStatus::install_scheduled: {
      const bool was_installing = state.status == UpdateStatus::installing;
      // A package that could not be found was already set to failed by the normalising. What fails
      // here is a state without a path, or a file with the wrong type, size or digest.
      if (!recorded_package_intact(state)) {
        state.last_error = new_update_error("updateInstallInterrupted",
                                            "上次安装未完成，安装包已失效，请重新下载更新包", "retryDownload");
      } else if (was_installing) {
        state.last_error = new_update_error("updateInstallVersionMismatch",
                                            "安装后重新打开的仍是旧版本，可直接重试安装", "retryInstall");
      } else {
        state.last_error =
            new_update_error("updateInstallInterrupted", "上次安装未完成，可直接重试安装", "retryInstall");
      }
      state.status = UpdateStatus::failed;
      state.install_scheduled_at = std::nullopt;
      break;
    }
    case UpdateStatus::idle:
    case UpdateStatus::available:
    case UpdateStatus::downloaded:
    case UpdateStatus::failed:
      break;
  }
  // Written for the unchanged statuses too, since normalising has put the running version into the
  // state.
  if (auto w = write_update_state(updates_dir, state); !w) return std::unexpected(w.error());
  return state;
}

}  // namespace zv::updater::state
