// The rollback plan of a Windows install: what puts the previous installation
// back (the installed executable, its folder, the copy of that folder and the
// export of the uninstall key), written as a file beside the copy before the
// installer runs, so that a helper that dies mid-install leaves it for its
// watchdog.
//
// A plan is open while its file exists: the copy it names is the only intact
// one of the previous installation, so nothing deletes it (start-up cleaning
// included) until the plan is closed, after the new version has started or
// the rollback has put the copy back. The ready marker's folder holds a
// pointer to the plan (the ready path with the extension "rollback"), by
// which the watchdog finds it wherever it lies.
//
// The rollback storage folder is the folder "rollback" beside the ready
// marker's folder (in the updates folder, outside staging/); when that lies
// inside the install folder, a folder made fresh in the temporary folder
// with a random name and owner-only rights (an existing folder is never
// used). Single-threaded, on the helper's thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "updater/helper/report.h"

namespace zv::updater::helper {

struct RegistryBackup {
  std::string key_path;
  std::filesystem::path file;
  bool operator==(const RegistryBackup&) const = default;
};

struct WindowsRollbackPlan {
  std::filesystem::path target;
  std::filesystem::path install_dir;
  std::filesystem::path backup_dir;
  std::optional<RegistryBackup> registry_backup;
  bool operator==(const WindowsRollbackPlan&) const = default;
};

// Where the rollback storage lies: the folder itself, and whether it is to be
// made fresh in the temporary folder (then `folder` is the temporary folder,
// whose volume the disk-space check sizes). ReplacementFailed without a
// marker folder.
struct RollbackStorage {
  std::filesystem::path folder;
  bool fresh_in_temp = false;
};
std::expected<RollbackStorage, HelperExitStatus> rollback_storage_dir(const std::filesystem::path& ready_path,
                                                                      const std::filesystem::path& install_dir);
// Makes the storage folder: the updates folder's "rollback" with its parents,
// or temp/"zindle-vellix-update-rollback-XXXXXX" made fresh with mode 0700.
std::expected<std::filesystem::path, std::error_code> create_rollback_storage(const RollbackStorage& storage);

// The plan's file beside its copy (the copy's name with the extension "plan").
std::filesystem::path rollback_plan_path(const std::filesystem::path& backup_dir);
// The pointer beside the ready marker.
std::filesystem::path rollback_plan_pointer_path(const std::filesystem::path& ready_path);

// Writes the plan and then the pointer (StateWriteFailed). A path holding a
// line feed cannot be written.
HelperStep open_rollback_plan(const WindowsRollbackPlan& plan, const std::filesystem::path& ready_path);
// The open plan the pointer beside the ready marker names; none when there is
// no pointer, or its plan has been closed or cannot be read.
std::optional<WindowsRollbackPlan> find_open_rollback_plan(const std::filesystem::path& ready_path);
// Reads a plan file; none when it is missing or not a plan.
std::optional<WindowsRollbackPlan> read_rollback_plan(const std::filesystem::path& plan_file);
// Deletes the copy and the key export, then the plan file (so a plan stays
// open while its copy is still there), then an empty fresh storage folder.
// CleanupFailed with its line logged when the copy or the export cannot be
// deleted; the plan then stays open.
HelperStep close_rollback_plan(const WindowsRollbackPlan& plan, HelperLog& log);

}  // namespace zv::updater::helper
