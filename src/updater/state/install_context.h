// What the running copy of the application is, as the updater sees it: its
// version, the update identifier its release manifests must name, where its
// executable lies, the operating system and processor the build is for, and
// how it was installed. The update check and the install-form gate read it.
//
// A plain value; current_install_context() computes this process's once and
// hands out copies. Any thread may call these functions.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/records.h"

namespace zv::updater::state {

// Names of the values in error details ("Windows", "X86_64", "WindowsNsis").
std::string_view display_name(UpdateOs os);
std::string_view display_name(UpdateArch arch);
std::string_view display_name(InstallKind kind);

// The update identifier of this build (a build setting of 24 characters).
std::string_view update_app_id();

struct InstallContext {
  std::string current_version;
  std::string app_id;
  std::optional<std::filesystem::path> executable;
  std::optional<std::filesystem::path> install_location;
  UpdateOs os = UpdateOs::unsupported;
  UpdateArch arch = UpdateArch::unsupported;
  InstallKind install_kind = InstallKind::unknown;
};

// What the detection asks of the system: the build's operating system and
// processor, the running executable, the store-package test and the search of
// one uninstall root. This process's answers by default; tests give their own.
struct InstallDetectionProbe {
  UpdateOs os = UpdateOs::unsupported;
  UpdateArch arch = UpdateArch::unsupported;
  std::function<std::optional<std::filesystem::path>()> executable;
  // GetCurrentPackageFullName's result for a zero-length buffer; 15700: no package.
  std::function<long()> package_full_name_result;
  // The registry tool's output for `query ROOT /s /f NAME` when it started,
  // ended with 0 and wrote UTF-8; none otherwise (the root is skipped).
  std::function<std::optional<std::string>(std::string_view root, std::string_view exe_name)> query_uninstall_root;
};
InstallDetectionProbe system_install_probe();

// The running copy's context: a store package is windowsMsix; else an
// uninstall entry that names the executable (or its folder with a location
// value) or a programs folder makes windowsNsis, any other Windows path
// windowsPortable; a macOS executable inside an application bundle is
// macosAppBundle; an executable the system cannot tell is unknown. The
// registry tool is run directly with its arguments (no command interpreter).
InstallContext detect_install_location(const InstallDetectionProbe& probe);

// The nearest folder above the path whose extension is exactly "app".
std::optional<std::filesystem::path> find_app_bundle_ancestor(const std::filesystem::path& path);

// This process's copy, detected once. This build's operating system is one
// the updater has no install road for, so the copy's form is unknown.
InstallContext current_install_context();
InstallContext install_context_with_version(std::string_view version);
InstallKind current_install_kind();

}  // namespace zv::updater::state
