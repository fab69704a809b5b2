// The updater's test seams: what a test build may put in place of the real
// thing, and nothing else. The application never installs any, so the
// executable that the run script or an install builds honours none of them
// and holds none of their names; a test host or a test suite (its own
// library, tests/support/update_env_seams.h) installs them once at start,
// before the updater runs.
//
// - helper_path: the program started as the update helper by a hand-off, in
//   place of the staged copy of this executable;
// - github_manifest_path: a release manifest file answering for the GitHub
//   releases feed (the check and the download target);
// - adjust_helper_platform: the helper's system tools and wait limits
//   (stand-ins for the Windows and macOS tools).
//
// Installed before any other thread runs and never changed afterwards; the
// functions themselves may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zv::updater {

namespace helper {
struct HelperPlatform;
}  // namespace helper

struct UpdateTestSeams {
  std::function<std::optional<std::filesystem::path>()> helper_path;
  std::function<std::optional<std::string>()> github_manifest_path;
  std::function<void(helper::HelperPlatform&)> adjust_helper_platform;
};

void install_update_test_seams(UpdateTestSeams seams);
// The installed seams; null in the application.
const UpdateTestSeams* update_test_seams();

}  // namespace zv::updater
