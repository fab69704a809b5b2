// The update helper's run: the log header, the request checks (target,
// package, size, digest, disk space), the ready marker, and the watchdog that
// finishes the work of a helper that ended without completing.
//
// update_helper_main is the whole helper mode: it reads the command line
// (status 2 and one line on standard error when it cannot), runs, and returns
// the exit status. Apply mode continues in apply_update (helper/apply.h).
// One run per process, on its main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "updater/helper/args.h"
#include "updater/helper/report.h"

namespace zv::updater::helper {

// Free space and volume naming, the platform's unless a test gives its own.
struct DiskInfo {
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> available_bytes;
  std::function<std::string(const std::filesystem::path&)> volume_key;
};
DiskInfo system_disk_info();

// Total bytes of the files below a path (links followed), or the first error.
std::expected<std::uint64_t, std::error_code> measure_directory_size(const std::filesystem::path& path);

// Room for twice the package beside the target and, for a windows-nsis
// install, for the rollback copy of the install folder; needs on one volume
// are added up.
HelperStep check_disk_space(const HelperArgs& args, std::uint64_t package_len, HelperLog& log,
                            const DiskInfo& disk = system_disk_info());

HelperStep run_update_helper(const HelperArgs& args, const DiskInfo& disk = system_disk_info());

int update_helper_main(const std::vector<std::string>& args);

}  // namespace zv::updater::helper
