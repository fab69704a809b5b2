/*
 * Checks how the install form is worked out from a probe, a set of functions that stand in for the
 * system. On Windows the package result is asked first, then the executable, then the uninstall
 * roots, and the path itself comes last; the number of roots asked shows where the search ended.
 * On macOS an enclosing .app folder decides. The last check uses the real probe of the running
 * build.
 */
#include "updater/state/install_context.h"

#include <gtest/gtest.h>

#include <map>

#include "updater/helper/registry.h"

namespace zv::updater::state {
namespace {

namespace fs = std::filesystem;

// A Windows system as the detection sees it: a package result, an executable
// and what the registry tool prints for each uninstall root.
struct WindowsCase {
  const char* name;
  long package_result;
  std::optional<fs::path> exe;
  std::map<int, std::string> root_output;  // index in kUninstallRoots -> output
  InstallKind kind;
  // The search stops at the first root that matches, so this is the index of that root plus one, 4
  // if none matches, and 0 if the form is settled before the registry.
  int roots_asked;
};

TEST(InstallDetection, TheFormOfAWindowsCopyComesFromPackageRegistryAndPath) {
  const std::string fourth =
      "HKEY_CURRENT_USER\\Software\\WOW6432Node\\...\\Note\r\n"
      "    DisplayIcon    REG_SZ    C:\\Apps\\Note\\app.exe,0\r\n";
  // Only 15700 lets the search go on; 122 and 87 both give windows_msix, even without an
  // executable. A root matches if its output has the program's folder and a known value name, so
  // the Comments line does not count. The folder is matched as plain text: C:\Apps\Note is also
  // found in C:\Apps\Notebook.
  const WindowsCase cases[] = {
      {"store package under program files",
       122,
       fs::path("C:\\Program Files\\App\\app.exe"),
       {},
       InstallKind::windows_msix,
       0},
      {"another package result", 87, std::nullopt, {}, InstallKind::windows_msix, 0},
      {"no package, no executable", 15700, std::nullopt, {}, InstallKind::unknown, 0},
      {"entry only under the fourth root",
       15700,
       fs::path("C:/Apps/Note/app.exe"),
       {{3, fourth}},
       InstallKind::windows_nsis,
       4},
      {"folder without a value word",
       15700,
       fs::path("C:/Apps/Note/app.exe"),
       {{0, "    Comments    REG_SZ    see C:\\Apps\\Note for help\r\n"}},
       InstallKind::windows_portable,
       4},
      {"folder with InstallLocation in any case",
       15700,
       fs::path("C:/Apps/Note/app.exe"),
       {{1, "    INSTALLLOCATION    REG_SZ    C:\\Apps\\Note\r\n"}},
       InstallKind::windows_nsis,
       2},
      {"folder match without a boundary",
       15700,
       fs::path("C:/Apps/Note/app.exe"),
       {{0, "    UninstallString    REG_SZ    C:\\Apps\\Notebook\\readme.txt\n"}},
       InstallKind::windows_nsis,
       1},
      {"a plain copy elsewhere", 15700, fs::path("D:\\Tools\\App\\app.exe"), {}, InstallKind::windows_portable, 4},
      {"the user's programs folder",
       15700,
       fs::path("C:\\Users\\A\\AppData\\Local\\Programs\\App\\app.exe"),
       {},
       InstallKind::windows_nsis,
       4},
  };
  for (const WindowsCase& c : cases) {
    int asked = 0;
    InstallDetectionProbe probe;
    probe.os = UpdateOs::windows;
    probe.arch = UpdateArch::x86_64;
    probe.executable = [&] { return c.exe; };
    probe.package_full_name_result = [&] { return c.package_result; };
    probe.query_uninstall_root = [&](std::string_view root, std::string_view exe_name) -> std::optional<std::string> {
      EXPECT_EQ(root, helper::kUninstallRoots[asked]) << c.name << ": the roots in their order";
      // Where a backslash is an ordinary character in fs::path, the file name of a path such as
      // D:\Tools\App\app.exe is the whole text. The name is therefore compared only for paths
      // written with slashes.
      if (c.exe && c.exe->string().find('/') != std::string::npos) {
        EXPECT_EQ(exe_name, "app.exe") << c.name;
      }
      // asked is both the index of this root and the count of calls, so it is raised only after
      // the order check above has used it.
      auto it = c.root_output.find(asked++);
      if (it == c.root_output.end()) return std::nullopt;
      return it->second;
    };
    const InstallContext context = detect_install_location(probe);
    EXPECT_EQ(context.install_kind, c.kind) << c.name;
    EXPECT_EQ(asked, c.roots_asked) << c.name;
    EXPECT_EQ(context.executable, c.exe) << c.name;
    EXPECT_EQ(context.install_location, std::nullopt) << c.name;
    EXPECT_EQ(context.os, UpdateOs::windows);
  }
}

TEST(InstallDetection, AMacCopyInsideABundleIsABundleAndThisBuildsCopyHasNoForm) {
  // The package and registry functions stay unset, since a macOS copy is judged without them.
  InstallDetectionProbe mac;
  mac.os = UpdateOs::macos;
  mac.arch = UpdateArch::aarch64;
  mac.executable = [] { return std::optional<fs::path>("/Applications/App.app/Contents/MacOS/App"); };
  const InstallContext bundle = detect_install_location(mac);
  EXPECT_EQ(bundle.install_kind, InstallKind::macos_app_bundle);
  EXPECT_EQ(bundle.install_location, fs::path("/Applications/App.app"));

  // The .app ending is matched with its letter case, so App.APP is no bundle.
  EXPECT_EQ(find_app_bundle_ancestor("/Applications/App.APP/Contents/MacOS/App"), std::nullopt);
  EXPECT_EQ(find_app_bundle_ancestor("/Applications/App.app"), std::nullopt) << "the path itself is not looked at";

  const InstallContext here = detect_install_location(system_install_probe());
  EXPECT_EQ(here.os, UpdateOs::unsupported);
  EXPECT_EQ(here.install_kind, InstallKind::unknown);
  EXPECT_TRUE(here.executable);
  EXPECT_EQ(here.install_location, std::nullopt) << "no application bundle around this build's executable";
}

}  // namespace
}  // namespace zv::updater::state
