// The text rules of the Windows road: the registry tool's output, the paths
// inside registry values, the uninstall command, and version texts; and the
// rollback copy when the file system fails under it.
#include "updater/helper/windows.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/temp_dir.h"
#include "updater/helper/registry.h"

namespace zv::updater::helper {
namespace {

// A line counts as a value only with a string type, so the REG_DWORD line yields nothing, and
// neither does the REG_SZ line with no data. Just the last word before the type is kept as the
// name: "Display Name" comes back as "Name". In the REG_EXPAND_SZ data a set variable is replaced,
// while an unset one and the lone % after 50 stay as written. The environment must be prepared
// before the parse, because the expansion reads it.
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
  // The second key is expected with an empty value list: a key line alone makes an entry, and the
  // closing "End of search" line adds neither a key nor a value.
  const std::vector<RegQueryKey> want{
      {"HKEY_CURRENT_USER\\Software\\Uninstall\\App",
       {{"Name", "Zindle Vellix Zürich"}, {"InstallLocation", "C:\\Program Files\\App %ZV_TEST_UNSET%\\x 50%"}}},
      {"HKEY_LOCAL_MACHINE\\Software\\Uninstall\\Other", {}}};
  EXPECT_EQ(parse_reg_query_output(out), want);
  // Text without a key line gives an empty list, so a failed query looks the same as one that
  // found nothing.
  EXPECT_EQ(parse_reg_query_output("ERROR: nothing\r\n"), std::vector<RegQueryKey>{});
}

// The name is compared without regard to case, but the result keeps the spelling of the data:
// "app.exe" answers a search for "App.exe". A trailing icon index such as ",0" is cut from an
// unquoted path. Data that doesn't end in the executable is taken as a folder and the name is
// joined to it, without doubling a separator already there. Empty data gives no executable but an
// empty folder, while a bare file name gives an executable and no folder.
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
  for (const Row& r : rows) {
    EXPECT_EQ(exe_path_from_value(r.data, "App.exe"), r.exe) << r.data;
    EXPECT_EQ(install_dir_from_value(r.data, "App.exe"), r.dir) << r.data;
  }
  // Trailing separators of both kinds are skipped before the name is taken; text made of
  // separators alone has no component to return.
  EXPECT_EQ(last_path_component("C:\\App\\//"), std::optional<std::string>("App"));
  EXPECT_EQ(last_path_component("\\/"), std::nullopt);
}

// One match is enough: in the second check the executable lies on another drive, yet the folder
// equals the target's parent. Case is ignored and / equals \, but the whole path must agree, so
// "App2" doesn't pass for "App".
TEST(HelperRegistry, AnEntryMatchesTheTargetByExecutableOrByFolder) {
  const std::string target = "C:\\Program Files\\App\\App.exe";
  EXPECT_TRUE(uninstall_entry_matches_target({"k", "c:/program files/app/app.exe", {}, {}, {}}, target));
  EXPECT_TRUE(uninstall_entry_matches_target({"k", "D:\\x.exe", "C:\\PROGRAM FILES\\APP", {}, {}}, target));
  EXPECT_FALSE(uninstall_entry_matches_target({"k", {}, "C:\\Program Files\\App\\", {}, {}}, target))
      << "a trailing separator is not dropped";
  EXPECT_FALSE(uninstall_entry_matches_target({"k", "C:\\Program Files\\App2\\App.exe", {}, {}, {}}, target));
  // A search hit whose listed values are numbers only never matches.
  EXPECT_FALSE(search_hit_matches_target({"HKEY_CURRENT_USER\\x", {}}, "App.exe", target));
  // The icon index has to come off before the comparison; with ",0" still attached the value would
  // not equal the target.
  EXPECT_TRUE(search_hit_matches_target({"HKEY_CURRENT_USER\\x", {{"DisplayIcon", target + ",0"}}}, "App.exe", target));
}

// A quiet command that isn't blank wins and is trimmed. Otherwise the plain command is made
// silent: /S is appended unless it already stands as a word of its own in either case, so /SD
// doesn't count. An MsiExec command with a well-formed product code is rebuilt around that code;
// with a malformed one the text is kept, and the silent switches are added only if it has none, as
// /passive shows. Two blank or missing commands give no command.
TEST(HelperUninstall, ChoosesTheQuietCommandAndSplitsItIntoArguments) {
  struct Row {
    std::optional<std::string> quiet;
    std::optional<std::string> plain;
    std::optional<std::string> command;
  };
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
  // Unescaped, the input is a\\"b c" d\"e  "" x""y. Two backslashes before a quote become one and
  // the quote still opens, giving a\b c; one backslash makes the quote literal, giving d"e. The
  // double space adds no argument, but "" on its own does, and inside a word it vanishes.
  EXPECT_EQ(split_command_line("a\\\\\"b c\" d\\\"e  \"\" x\"\"y"), (Args{"a\\b c", "d\"e", "", "xy"}));
}

// Windows Installer uses 1602 for a cancel by the user, 1603 for a fatal error and 1618 for
// another installation in progress. Codes without a status of their own, such as 1, fall back to
// InstallerFailed.
TEST(HelperInstallerCodes, WindowsInstallerCodesHaveTheirOwnStatuses) {
  EXPECT_EQ(msi_exit_status(1602), HelperExitStatus::InstallerCancelled);
  EXPECT_EQ(msi_exit_status(1603), HelperExitStatus::InstallerFatal);
  EXPECT_EQ(msi_exit_status(1618), HelperExitStatus::InstallerBusy);
  EXPECT_EQ(msi_exit_status(1), HelperExitStatus::InstallerFailed) << "unlike an NSIS installer's 1";
  EXPECT_EQ(msi_exit_status(3010), HelperExitStatus::InstallerFailed) << "success pending a restart counts as failure";
}

// Reading stops at the first part that has no digits, so "-beta.2" adds nothing, not even its 2,
// and "1..2" ends after the 1. A + separates parts as a dot does. The largest 64-bit number is
// still read; one more overflows and voids the whole result instead of wrapping round.
TEST(HelperVersion, ReadsTheLeadingNumbersOfAVersionText) {
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(parse_version_parts("1.0.77"), (V{1, 0, 77}));
  EXPECT_EQ(parse_version_parts(" v1.0.77-beta.2"), (V{1, 0, 77}));
  EXPECT_EQ(parse_version_parts("1.0.77+5"), (V{1, 0, 77, 5}));
  EXPECT_EQ(parse_version_parts("1..2"), (V{1}));
  EXPECT_EQ(parse_version_parts("VV18446744073709551615"), (V{18446744073709551615ull}));
  EXPECT_EQ(parse_version_parts("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_version_parts("beta"), std::nullopt);
  EXPECT_EQ(parse_version_parts(""), std::nullopt);
}

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

// The system's file operations, except that one folder cannot be removed and
// copies fail with `copy_error` once `copies_left` have been made.
class FaultyFiles : public HelperFiles {
 public:
  // Compared as an exact path, so deleting something inside this folder still works. Empty means
  // that no removal is refused.
  fs::path undeletable;
  // While this is clear, copies go through without limit and copies_left is not consulted.
  std::error_code copy_error;
  int copies_left = 0;
  std::error_code remove_all(const fs::path& path) override {
    if (!undeletable.empty() && path == undeletable) return std::make_error_code(std::errc::permission_denied);
    return HelperFiles::remove_all(path);
  }
  std::error_code copy_file(const fs::path& from, const fs::path& to) override {
    // With copies_left at 1, the first call sees 1, lowers it to 0 and really copies; the second
    // sees 0 and fails, as do the calls after it.
    if (copy_error && copies_left-- <= 0) return copy_error;
    return HelperFiles::copy_file(from, to);
  }
};

class HelperRollbackFiles : public ::testing::Test {
 protected:
  // Also called by a test between its cases, so it must put back the contents of both folders as
  // well as serve the first run.
  void SetUp() override {
    write_text(install_dir() / "app.exe", "new");
    write_text(install_dir() / "left-behind.dat", "junk");
    write_text(backup_dir() / "app.exe", "old");
    write_text(backup_dir() / "runtime.dll", "lib");
    platform_ = system_helper_platform();
    platform_.reg = dir_.path() / "no-registry-tool";  // no uninstall entry: the files alone
    // The platform holds only a pointer, so a test can change the faults in files_ after this and
    // the helper will meet them.
    platform_.files = &files_;
  }
  fs::path install_dir() const { return dir_.path() / "App"; }
  fs::path backup_dir() const { return dir_.path() / "staging" / "backup.dir"; }
  std::string log() const { return read_text(dir_.path() / "helper.log"); }
  HelperStep rollback() {
    auto log = HelperLog::open(dir_.path() / "helper.log");
    EXPECT_TRUE(log);
    return rollback_windows_install(
        platform_, WindowsRollbackPlan{install_dir() / "app.exe", install_dir(), backup_dir(), std::nullopt}, *log);
  }

  test_support::TempDir dir_{"rollback-files"};
  FaultyFiles files_;
  HelperPlatform platform_;
};

// A failed delete alone gives ReplacementFailed even though the old files are back; a full disk
// during the copy-back replaces that status with InsufficientSpace.
TEST_F(HelperRollbackFiles, AFolderThatWillNotGoIsStillCopiedBackAndTheWorseStatusWins) {
  struct Case {
    const char* name;
    bool undeletable;
    bool disk_fills;
    HelperExitStatus status;
    bool restored;
  };
  const Case cases[] = {
      {"delete fails, copy-back works", true, false, HelperExitStatus::ReplacementFailed, true},
      {"delete fails, disk fills during the copy-back", true, true, HelperExitStatus::InsufficientSpace, false},
      {"disk fills during the copy-back", false, true, HelperExitStatus::InsufficientSpace, false},
  };
  for (const Case& c : cases) {
    // The case before has changed the installed folder, so the files are laid out afresh.
    SetUp();
    files_.undeletable = c.undeletable ? install_dir() : fs::path();
    files_.copy_error = c.disk_fills ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
    // The backup holds two files: one copy succeeds and the second hits the full disk, leaving the
    // restore half done.
    files_.copies_left = 1;
    auto r = rollback();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.status) << c.name << "\n" << log();
    if (c.undeletable) {
      EXPECT_NE(log().find("failed to remove partially installed Windows directory"), std::string::npos) << c.name;
    }
    if (c.restored) {
      EXPECT_EQ(read_text(install_dir() / "app.exe"), "old") << c.name << ": copied back over the folder";
      EXPECT_EQ(read_text(install_dir() / "runtime.dll"), "lib") << c.name;
    } else {
      EXPECT_NE(log().find("rollback backup is retained at " + backup_dir().string()), std::string::npos)
          << c.name << "\n"
          << log();
      EXPECT_TRUE(fs::exists(backup_dir() / "app.exe")) << c.name << ": the backup is kept for manual recovery";
    }
    // Without this, a message logged by one case could satisfy the search of the next.
    fs::remove_all(dir_.path() / "helper.log");
  }
}

TEST_F(HelperRollbackFiles, ADiskThatFillsWhileTheBackupIsMadeStopsBeforeTheInstaller) {
  HelperArgs a;
  a.mode = HelperMode::apply;
  a.install_kind = InstallKind::windows_nsis;
  a.target_path = install_dir() / "app.exe";
  a.ready_path = dir_.path() / "staging" / "ready.marker";
  a.asset_path = dir_.path() / "setup.exe";
  write_text(a.asset_path, "#!/bin/sh\necho ran > '" + (dir_.path() / "installer-ran").string() + "'\n");
  fs::permissions(a.asset_path, fs::perms::owner_all);
  a.state_path = dir_.path() / "state.json";
  a.log_path = dir_.path() / "helper.log";
  a.current_version = "1.0.0";
  a.target_version = "1.1.0";
  files_.copy_error = std::make_error_code(std::errc::no_space_on_device);
  // The installed folder has two files as well, so the backup breaks off after the first and a
  // partial copy exists to be cleaned up.
  files_.copies_left = 1;
  auto log = HelperLog::open(a.log_path);
  ASSERT_TRUE(log);
  auto r = install_windows_update(platform_, a, *log);
  ASSERT_FALSE(r);
  // The local log hides the fixture's method of that name, hence this->.
  EXPECT_EQ(r.error(), HelperExitStatus::InsufficientSpace) << this->log();
  EXPECT_NE(this->log().find("failed to stage Windows rollback backup"), std::string::npos) << this->log();
  EXPECT_FALSE(fs::exists(dir_.path() / "installer-ran")) << "no installer runs without a complete backup";
  EXPECT_EQ(read_text(install_dir() / "app.exe"), "new") << "the installed copy is untouched";
  for (const auto& e : fs::directory_iterator(dir_.path() / "staging")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".zindle-vellix-windows-rollback"))
        << "the partial backup is removed: " << e.path();
  }
}

}  // namespace
}  // namespace zv::updater::helper
