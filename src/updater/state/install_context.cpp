/*
 * Works out how the running copy was installed: its system, processor, install kind, executable
 * and enclosing app bundle. detect_install_location decides from an InstallDetectionProbe alone,
 * so its rules can be run for a system other than the one the program runs on.
 * system_install_probe supplies the probe for this process, and current_install_context runs the
 * detection once and hands out copies. The display names serve messages and differ from the JSON
 * words of the same enumerations.
 */
#include "updater/state/install_context.h"

#include <system_error>

#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "updater/helper/platform.h"
#include "updater/helper/registry.h"

namespace zv::updater::state {

namespace {

static_assert(std::string_view(ZV_UPDATE_APP_ID).size() == 24, "the update identifier has 24 characters");

// The one result that means the process has no package; detect_install_location takes any other
// value as windows_msix.
constexpr long kNoPackage = 15700;

// A line that names the executable is enough by itself. One that names only the folder must also
// hold one of the location words, since a folder path alone may belong to an unrelated entry. An
// empty folder never matches, as find would otherwise succeed on every line.
bool line_matches(std::string_view raw, const std::string& exe_norm, const std::string& dir_norm) {
  const std::string line = helper::normalize_windows_path(raw);
  if (line.find(exe_norm) != std::string::npos) return true;
  if (dir_norm.empty() || line.find(dir_norm) == std::string::npos) return false;
  for (std::string_view word : {"displayicon", "installdir", "installlocation", "uninstallstring"}) {
    if (line.find(word) != std::string::npos) return true;
  }
  return false;
}

bool listed_in_uninstall_registry(const InstallDetectionProbe& probe, const std::filesystem::path& exe) {
  const std::string name = exe.filename().string();
  // A name that is not valid UTF-8 is passed to the query as empty text; the lines are still
  // compared with the full path.
  const std::string exe_name = core::is_valid_utf8(name) ? name : std::string();
  const std::string exe_norm = helper::normalize_windows_path(exe.string());
  const std::string dir_norm = exe.has_parent_path() ? helper::normalize_windows_path(exe.parent_path().string()) : "";
  for (std::string_view root : helper::kUninstallRoots) {
    auto output = probe.query_uninstall_root ? probe.query_uninstall_root(root, exe_name) : std::nullopt;
    // A root that cannot be queried is skipped, so a failed query looks the same as an unlisted
    // program and the folder test in detect_install_location decides.
    if (!output) continue;
    std::string_view rest = *output;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      // Without a further newline, end is npos and substr takes the whole rest, so a last line
      // without an ending is tested too. The text a, CR, LF, b gives the lines a and b.
      std::string_view line = rest.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line_matches(line, exe_norm, dir_norm)) return true;
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return false;
}

}  // namespace

// The switch has no default, so compilers that warn about unhandled enumerators point here when
// one is added. The result becomes part of the platform detail in check_github_release, such as
// Windows-X86_64-WindowsNsis.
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

// Leaves probe.os at the default of its type, and probe.arch too on a processor other than the two
// tested here.
InstallDetectionProbe system_install_probe() {
  InstallDetectionProbe probe;
#if defined(__x86_64__)
  probe.arch = UpdateArch::x86_64;
#elif defined(__aarch64__)
  probe.arch = UpdateArch::aarch64;
#endif
  probe.executable = []() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe;
  };
  // This build has no store packages and no uninstall registry.
  probe.package_full_name_result = [] { return kNoPackage; };
  probe.query_uninstall_root = [](std::string_view root, std::string_view exe_name) -> std::optional<std::string> {
    auto run = helper::run_tool(helper::system_helper_platform().reg,
                                {"query", std::string(root), "/s", "/f", std::string(exe_name)}, true);
    // A tool that did not run, a non-zero exit code and output that is not UTF-8 all count as no
    // answer for this root.
    if (!run || run->code != 0 || !core::is_valid_utf8(run->output)) return std::nullopt;
    return std::move(run->output);
  };
  return probe;
}

// Returns the nearest enclosing folder with the extension .app, never the path itself:
// /Applications/A.app/Contents/MacOS/a gives /Applications/A.app. A folder named just .app has no
// extension and does not count.
std::optional<std::filesystem::path> find_app_bundle_ancestor(const std::filesystem::path& path) {
  for (std::filesystem::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
    const std::string ext = p.extension().string();
    if (ext == ".app" && core::is_valid_utf8(ext)) return p;
    // The parent of a root is the root itself, so an absolute path would loop forever without this
    // test; a relative one ends with an empty parent.
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

// Leaves current_version unset; install_context_with_version fills it in. A callback missing from
// the probe counts as no answer.
InstallContext detect_install_location(const InstallDetectionProbe& probe) {
  InstallContext context;
  context.app_id = std::string(update_app_id());
  context.os = probe.os;
  context.arch = probe.arch;
  const std::optional<std::filesystem::path> exe = probe.executable ? probe.executable() : std::nullopt;
  // Each outcome leaves through here, so the executable and bundle folder are recorded for every
  // kind, not only for macos_app_bundle.
  auto finish = [&](InstallKind kind) {
    context.install_kind = kind;
    if (exe) {
      context.executable = *exe;
      context.install_location = find_app_bundle_ancestor(*exe);
    }
    return context;
  };
  if (probe.os == UpdateOs::windows) {
    // Asked first because it needs no executable path: a packaged copy is recognised even when
    // that path is unknown.
    const long packaged = probe.package_full_name_result ? probe.package_full_name_result() : kNoPackage;
    if (packaged != kNoPackage) return finish(InstallKind::windows_msix);
    if (!exe) return finish(InstallKind::unknown);
    if (listed_in_uninstall_registry(probe, *exe)) return finish(InstallKind::windows_nsis);
    // The folder words are ASCII: lower-casing letters beyond ASCII changes no match.
    const std::string lowered = core::ascii_lower(exe->string());
    // Reached only when the registry gave no match. The backslashes on both sides make each a
    // whole folder name: C:\Program Files\A\a.exe is windows_nsis, D:\Tools\a.exe falls through to
    // windows_portable.
    for (std::string_view folder : {"\\program files\\", "\\program files (x86)\\", "\\appdata\\local\\programs\\"}) {
      if (lowered.find(folder) != std::string::npos) return finish(InstallKind::windows_nsis);
    }
    return finish(InstallKind::windows_portable);
  }
  if (probe.os == UpdateOs::macos && exe && find_app_bundle_ancestor(*exe)) {
    return finish(InstallKind::macos_app_bundle);
  }
  // Also the answer for a macOS executable outside a bundle and for an unsupported system.
  return finish(InstallKind::unknown);
}

InstallContext current_install_context() {
  // Detected on the first call and kept for the life of the process; the language makes this first
  // set-up safe with several threads. Callers get a copy, so the version set by
  // install_context_with_version does not reach the stored one.
  static const InstallContext context = detect_install_location(system_install_probe());
  return context;
}

InstallContext install_context_with_version(std::string_view version) {
  InstallContext context = current_install_context();
  context.current_version = std::string(version);
  return context;
}

InstallKind current_install_kind() { return current_install_context().install_kind; }

}  // namespace zv::updater::state
