// Recovery of updates that an earlier run left unfinished, at start-up.
//
// Under one hold of the state lock, recover_update_state reads state.json
// (repairing a missing or corrupt file) and turns every unfinished state into
// one the user can act on:
//   checking                          -> idle, updateCheckInterrupted
//   downloading                       -> failed, updateDownloadInterrupted
//   installing, running version equal
//     to latestVersion                -> the fresh idle state (channel kept,
//                                        checkedAt now); the package's folder
//                                        under downloads/ is removed
//   installing otherwise              -> failed, updateInstallVersionMismatch
//                                        (package intact) or
//                                        updateInstallInterrupted (download again)
//   installScheduled                  -> failed, updateInstallInterrupted
//                                        (install again, or download again when
//                                        the package is not intact)
//   idle, available, downloaded, failed: unchanged
// A successful installation is recognised before the missing-package rule of
// the state file, so a helper that already removed the package never turns a
// working update into a failure. Only a folder strictly inside downloads/
// (resolved, not through a link) is ever removed.
//
// Runs once, on the set-up thread, before any update command exists.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_error.h"
#include "updater/file_lock.h"
#include "updater/records.h"

namespace zv::updater::state {

core::Result<UpdateStateDto> recover_update_state(const std::filesystem::path& updates_dir,
                                                  std::string_view running_version, const FileLockTiming& timing = {});

// Whether the recorded package can be installed again: assetPath names a file
// whose size equals a known (non-zero) assetSize and whose SHA-256 equals a
// well-formed assetSha256, at least one of the two being known.
bool recorded_package_intact(const UpdateStateDto& state);

}  // namespace zv::updater::state
