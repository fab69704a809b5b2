// The macOS road of the update helper: the package (a zip or a disk image) is
// unpacked into a stage folder beside the installed bundle, its application
// bundle picked, and the system's security assessment asked about it. The
// installed bundle is never replaced in this build: every road ends with a
// status (ReplacementFailed once the assessment is reached). Tools come from
// HelperPlatform. Single-threaded.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "updater/helper/args.h"
#include "updater/helper/platform.h"
#include "updater/helper/report.h"

namespace zv::updater::helper {

// A folder (not a link) whose name has the extension "app", any ASCII case.
bool is_app_bundle(const std::filesystem::path& path);
// The bundles directly inside a folder, sorted by path.
std::vector<std::filesystem::path> list_app_bundles(const std::filesystem::path& folder);

HelperExitStatus install_macos_update(const HelperPlatform& platform, std::string_view extension,
                                      const HelperArgs& args, const std::filesystem::path& stage, HelperLog& log);

}  // namespace zv::updater::helper
