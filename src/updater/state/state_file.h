// The update state file, state.json in the updates folder.
//
// Every load repairs and normalises the record and writes it back whole:
// - no file (or its metadata unreadable): the fresh state (idle, the running
//   version, channel stable, everything else empty) is written and returned;
// - text that is not a valid state record: the file is moved aside as
//   "state.corrupt-YYYYmmddHHMMSS.json" and replaced by the reset state
//   (failed, checkedAt now, lastError updateStateCorrupted);
// - otherwise normalize_update_state: currentVersion becomes the running
//   version, and a downloaded, installing or installScheduled state whose
//   package file is gone turns failed with updateInstallAssetMissing.
// A file that exists but cannot be read fails with io and is left alone.
//
// Locking: the *_locked loads and save_update_state take the state lock
// (file_lock.h) around exactly one operation; load_update_state and
// write_update_state take nothing and are for a caller that already holds the
// lock (the start-up recovery, the update helper's own read-modify-write).
// A caller that loads, changes and saves releases the lock in between. Any
// thread may call these functions; the locked ones block up to the wait limit.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_error.h"
#include "updater/file_lock.h"
#include "updater/records.h"

namespace zv::updater::state {

inline constexpr std::string_view kStateFileName = "state.json";

std::filesystem::path state_file_path(const std::filesystem::path& updates_dir);

// An update error as the updater stores it: recoverable, with an action word.
UpdateErrorDto new_update_error(std::string_view code, std::string_view message, std::string_view action);

UpdateStateDto fresh_update_state(std::string_view running_version);
// failed, the running version, channel stable, checkedAt now, the error; rest empty.
UpdateStateDto failed_update_state(std::string_view running_version, UpdateErrorDto error);
UpdateStateDto normalize_update_state(UpdateStateDto state, std::string_view running_version);
// Empties the fields of an install hand-off: installLogPath, installMode,
// installStartedAt, installScheduledAt and installKind.
void clear_install_fields(UpdateStateDto& state);

// The caller holds the state lock.
core::Result<UpdateStateDto> load_update_state(const std::filesystem::path& updates_dir,
                                               std::string_view running_version);
// As load_update_state, except that a valid record is returned as read: not
// normalised and not written back (the missing and corrupt cases are repaired
// and written as usual). The caller holds the state lock.
core::Result<UpdateStateDto> load_update_state_as_stored(const std::filesystem::path& updates_dir,
                                                         std::string_view running_version);
// The caller holds the state lock: write_json_atomic of the state's file form.
core::Status write_update_state(const std::filesystem::path& updates_dir, const UpdateStateDto& state);

core::Result<UpdateStateDto> load_update_state_locked(const std::filesystem::path& updates_dir,
                                                      std::string_view running_version,
                                                      const FileLockTiming& timing = {});
core::Status save_update_state(const std::filesystem::path& updates_dir, const UpdateStateDto& state,
                               const FileLockTiming& timing = {});
// Saves a normalised copy; the caller's record is unchanged.
core::Status save_normalized_update_state(const std::filesystem::path& updates_dir, const UpdateStateDto& state,
                                          std::string_view running_version, const FileLockTiming& timing = {});

// Moves an unreadable record file aside in its folder as
// LABEL.corrupt-YYYYmmddHHMMSS.json (UTC), replacing a file of that name. A
// file that does not exist is no error.
core::Status move_corrupt_file(const std::filesystem::path& file, std::string_view label);

}  // namespace zv::updater::state
