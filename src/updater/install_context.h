// What the running copy of the application is, as the updater sees it: its
// version, the update identifier its release manifests must name, where its
// executable lies, the operating system and processor the build is for, and
// how it was installed. The update check and the install-form gate read it.
//
// A plain value; current_install_context() computes this process's once and
// hands out copies. Any thread may call these functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/records.h"

namespace zv::updater {

enum class UpdateOs { windows, macos, unsupported };
enum class UpdateArch { x86_64, aarch64, unsupported };

template <>
struct EnumWords<UpdateOs> {
  static constexpr std::array<std::string_view, 3> words{"windows", "macos", "unsupported"};
};
template <>
struct EnumWords<UpdateArch> {
  static constexpr std::array<std::string_view, 3> words{"x86_64", "aarch64", "unsupported"};
};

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

// This process's copy. The build's operating system is one the updater has no
// install road for here, so the copy's form is unknown.
InstallContext current_install_context();
InstallContext install_context_with_version(std::string_view version);
InstallKind current_install_kind();

}  // namespace zv::updater
