/*
 * Works out once what the running process is and hands out copies of that answer, on request with
 * a version filled in. The first call of current_install_context() triggers the detection, and
 * later calls, including those through install_context_with_version() and current_install_kind(),
 * reuse the result. Operating system and install kind are fixed values here, so the executable
 * path is the only part looked up at run time.
 */
#include "updater/install_context.h"

#include <system_error>

namespace zv::updater {

namespace {

static_assert(std::string_view(ZV_UPDATE_APP_ID).size() == 24, "the update identifier has 24 characters");

InstallContext detect_install_context() {
  InstallContext context;
  context.app_id = std::string(update_app_id());
  std::error_code ec;
  // Linux keeps a link to the running program here. The error_code form reports failure through ec
  // instead of throwing, and both paths then stay empty.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    context.executable = exe;
    context.install_location = exe.parent_path();
  }
  context.os = UpdateOs::unsupported;
#if defined(__x86_64__)
  context.arch = UpdateArch::x86_64;
#elif defined(__aarch64__)
  context.arch = UpdateArch::aarch64;
#endif
  context.install_kind = InstallKind::unknown;
  return context;
}

}  // namespace

std::string_view display_name(UpdateOs os) {
  switch (os) {
    case UpdateOs::windows:
      return "Windows";
    case UpdateOs::macos:
      return "Macos";
    case UpdateOs::unsupported:
      break;
  }
  return "Unsupported";
}

std::string_view display_name(UpdateArch arch) {
  switch (arch) {
    case UpdateArch::x86_64:
      return "X86_64";
    case UpdateArch::aarch64:
      return "Aarch64";
    case UpdateArch::unsupported:
      break;
  }
  return "Unsupported";
}

std::string_view display_name(InstallKind kind) {
  switch (kind) {
    case InstallKind::windows_nsis:
      return "WindowsNsis";
    case InstallKind::windows_portable:
      return "WindowsPortable";
    case InstallKind::windows_msix:
      return "WindowsMsix";
    case InstallKind::macos_app_bundle:
      return "MacosAppBundle";
    case InstallKind::unknown:
      break;
  }
  return "Unknown";
}

std::string_view update_app_id() { return ZV_UPDATE_APP_ID; }

InstallContext current_install_context() {
  // The language runs this initialization once even when threads race here; returning by value
  // keeps callers from changing the shared context.
  static const InstallContext context = detect_install_context();
  return context;
}

InstallContext install_context_with_version(std::string_view version) {
  InstallContext context = current_install_context();
  context.current_version = std::string(version);
  return context;
}

InstallKind current_install_kind() { return current_install_context().install_kind; }

}  // namespace zv::updater
