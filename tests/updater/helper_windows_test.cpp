// The text rules of the Windows road: the registry tool's output, the paths
// inside registry values, the uninstall command, and version texts.
#include "updater/helper_windows.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "updater/helper_registry.h"

namespace zv::updater {
namespace {

// Variables are set and cleared first because REG_EXPAND_SZ data is expanded from the environment
// during the parse. An unknown variable keeps its percent signs, and so does a % without a
// partner.
TEST(HelperRegistry, ReadsKeysAndStringValuesFromTheToolsOutput) {
  ::setenv("ZV_TEST_PROGRAM_FILES", "C:\\Program Files", 1);
  ::unsetenv("ZV_TEST_UNSET");
  const std::string out =
      "\r\nHKEY_CURRENT_USER\\Software\\Uninstall\\App\r\n"
      "    Display Name    REG_SZ    Zindle Vellix Zürich\r\n"
      "    InstallLocation    REG_EXPAND_SZ    %ZV_TEST_PROGRAM_FILES%\\App %ZV_TEST_UNSET%\\x 50%\r\n"
      "    EstimatedSize    REG_DWORD    0x1000\r\n"
      "    Empty    REG_SZ    \r\n"
      "HKEY_LOCAL_MACHINE\\Software\\Uninstall\\Other\n"
      "End of search: 2 match(es) found.\r\n";
  // Number values and empty strings are left out, and a value name with a space shrinks to its
  // last word. Lines may end in \r\n or in \n alone.
  const std::vector<RegQueryKey> want{
      {"HKEY_CURRENT_USER\\Software\\Uninstall\\App",
       {{"Name", "Zindle Vellix Zürich"}, {"InstallLocation", "C:\\Program Files\\App %ZV_TEST_UNSET%\\x 50%"}}},
      {"HKEY_LOCAL_MACHINE\\Software\\Uninstall\\Other", {}}};
  EXPECT_EQ(parse_reg_query_output(out), want);
  EXPECT_EQ(parse_reg_query_output("ERROR: nothing\r\n"), std::vector<RegQueryKey>{});
}

// The unquoted path with ",0" loses its index before the folder is taken. A value ending in a
// separator is a folder: the executable name is appended for the first function, while the second
// returns the folder with its separator kept.
TEST(HelperRegistry, FindsTheExecutableAndFolderInValues) {
  struct Row {
    const char* data;
    std::optional<std::string> exe;
    std::optional<std::string> dir;
  };
  const Row rows[] = {
      {"C:\\Program Files\\App\\app.exe", "C:\\Program Files\\App\\app.exe", "C:\\Program Files\\App"},
      {"C:\\Program Files\\App\\app.exe,0", "C:\\Program Files\\App\\app.exe", "C:\\Program Files\\App"},
      {"\"C:\\Program Files\\App\\app.exe\",0", "C:\\Program Files\\App\\app.exe\",0\\App.exe",
       "C:\\Program Files\\App\\app.exe\",0"},
      {"C:\\Program Files\\App\\", "C:\\Program Files\\App\\App.exe", "C:\\Program Files\\App\\"},
      {"\\\\", "App.exe", "\\\\"},
      {"", std::nullopt, ""},
      {"App.exe", "App.exe", std::nullopt},
  };
  // Both functions get the same data, so a row shows how the two answers to one registry value fit
  // together.
  for (const Row& r : rows) {
    EXPECT_EQ(exe_path_from_value(r.data, "App.exe"), r.exe) << r.data;
    EXPECT_EQ(install_dir_from_value(r.data, "App.exe"), r.dir) << r.data;
  }
  EXPECT_EQ(last_path_component("C:\\App\\//"), std::optional<std::string>("App"));
  EXPECT_EQ(last_path_component("\\/"), std::nullopt);
}

// Comparison ignores case and the kind of slash, and covers the whole path instead of a prefix. A
// folder equal to the target's parent is enough even when the executable differs.
TEST(HelperRegistry, AnEntryMatchesTheTargetByExecutableOrByFolder) {
  const std::string target = "C:\\Program Files\\App\\App.exe";
  EXPECT_TRUE(uninstall_entry_matches_target({"k", "c:/program files/app/app.exe", {}, {}, {}}, target));
  EXPECT_TRUE(uninstall_entry_matches_target({"k", "D:\\x.exe", "C:\\PROGRAM FILES\\APP", {}, {}}, target));
  EXPECT_FALSE(uninstall_entry_matches_target({"k", {}, "C:\\Program Files\\App\\", {}, {}}, target))
      << "a trailing separator is not dropped";
  EXPECT_FALSE(uninstall_entry_matches_target({"k", "C:\\Program Files\\App2\\App.exe", {}, {}, {}}, target));
  // A search hit whose listed values are numbers only never matches.
  EXPECT_FALSE(search_hit_matches_target({"HKEY_CURRENT_USER\\x", {}}, "App.exe", target));
  EXPECT_TRUE(search_hit_matches_target({"HKEY_CURRENT_USER\\x", {{"DisplayIcon", target + ",0"}}}, "App.exe", target));
}

// The order of preference is the quiet command, then the plain one with silent switches added
// where they are lacking. A quiet command of spaces only counts as missing, so the second row
// falls through to the plain one and gains /S.
TEST(HelperUninstall, ChoosesTheQuietCommandAndSplitsItIntoArguments) {
  struct Row {
    std::optional<std::string> quiet;
    std::optional<std::string> plain;
    std::optional<std::string> command;
  };
  // Braces round 8-4-4-4-12 hex digits make a product code that is accepted; {not-a-code} is not,
  // so that command keeps its own text.
  const std::string code = "{ABCDEF01-ABCD-ABCD-ABCD-ABCDEF012345}";
  const Row rows[] = {
      {" \"C:\\A\\un.exe\" /quiet ", "\"C:\\A\\un.exe\"", "\"C:\\A\\un.exe\" /quiet"},
      {"  ", "\"C:\\A\\un.exe\"", "\"C:\\A\\un.exe\" /S"},
      {{}, "\"C:\\A\\un.exe\" /s", "\"C:\\A\\un.exe\" /s"},
      {{}, "\"C:\\A\\un.exe\" /SD", "\"C:\\A\\un.exe\" /SD /S"},
      {{}, "MsiExec.exe /X" + code, "msiexec.exe /x " + code + " /qn /norestart"},
      {{}, "MsiExec.exe /X{not-a-code} /passive", "MsiExec.exe /X{not-a-code} /passive"},
      {{}, "MsiExec.exe /X{not-a-code}", "MsiExec.exe /X{not-a-code} /qn /norestart"},
      {{}, " ", std::nullopt},
      {{}, {}, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(choose_uninstall_command(r.quiet, r.plain), r.command) << r.plain.value_or("-");

  using Args = std::vector<std::string>;
  EXPECT_EQ(split_command_line("\"C:\\Program Files\\App\\un.exe\" /S"),
            (Args{"C:\\Program Files\\App\\un.exe", "/S"}));
  // Backslashes matter only before a quote: a pair gives one backslash and leaves the quote
  // active, a single one makes the quote part of the argument. An empty pair of quotes is an
  // argument when it stands alone.
  EXPECT_EQ(split_command_line("a\\\\\"b c\" d\\\"e  \"\" x\"\"y"), (Args{"a\\b c", "d\"e", "", "xy"}));
}

// 3010 is the Windows Installer code for success with a restart required, and it shares the
// fallback status with unlisted codes such as 1.
TEST(HelperInstallerCodes, WindowsInstallerCodesHaveTheirOwnStatuses) {
  EXPECT_EQ(msi_exit_status(1602), HelperExitStatus::InstallerCancelled);
  EXPECT_EQ(msi_exit_status(1603), HelperExitStatus::InstallerFatal);
  EXPECT_EQ(msi_exit_status(1618), HelperExitStatus::InstallerBusy);
  EXPECT_EQ(msi_exit_status(1), HelperExitStatus::InstallerFailed) << "unlike an NSIS installer's 1";
  EXPECT_EQ(msi_exit_status(3010), HelperExitStatus::InstallerFailed) << "success pending a restart counts as failure";
}

// Leading blanks and more than one leading v in either case are skipped. Numbers read before a
// part without digits are kept, but a text that doesn't begin with a number gives no result at
// all.
TEST(HelperVersion, ReadsTheLeadingNumbersOfAVersionText) {
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(parse_version_parts("1.0.77"), (V{1, 0, 77}));
  EXPECT_EQ(parse_version_parts(" v1.0.77-beta.2"), (V{1, 0, 77}));
  EXPECT_EQ(parse_version_parts("1.0.77+5"), (V{1, 0, 77, 5}));
  EXPECT_EQ(parse_version_parts("1..2"), (V{1}));
  EXPECT_EQ(parse_version_parts("VV18446744073709551615"), (V{18446744073709551615ull}));
  // This is one above the largest unsigned 64-bit value, which the line before still accepts.
  EXPECT_EQ(parse_version_parts("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_version_parts("beta"), std::nullopt);
  EXPECT_EQ(parse_version_parts(""), std::nullopt);
}

}  // namespace
}  // namespace zv::updater
