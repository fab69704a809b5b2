// The real executable in helper mode over stand-ins: a package file, a fake
// installed application (a script that notes each start), the shared state
// file and its lock, and the markers of a hand-off.
#include "updater/helper/run.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "core/digest.h"
#include "platform/process.h"
#include "support/file_text.h"
#include "support/pipe_reads.h"
#include "support/private_tmpfs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "updater/file_lock.h"
#include "updater/helper/rollback_plan.h"
#include "updater/helper/state.h"
#include "updater/records.h"
#include "updater/state/updater_state.h"

#include <fmt/format.h>

namespace zv::updater::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_text;
using test_support::write_text;

// These 27 bytes are the fixture's package. They are plain text without execute permission, so
// they serve for the size and digest checks but cannot be started as an installer.
const std::string kPackage = "the installer package bytes";

// Moves an entry's last write time into the past, so that a test can present a marker as minutes
// old without waiting for it.
void set_age(const fs::path& entry, std::chrono::seconds age) {
  fs::last_write_time(entry, fs::file_time_type::clock::now() - age);
}

// The stand-ins and the helper's command line; public for the scenario rows.
class HelperRun : public ::testing::Test {
 public:
  // Builds a request that passes as it stands: test mode, a portable copy and no process to wait
  // for. Scenarios then change only what they are about, so a status other than 0 comes from that
  // change.
  void SetUp() override {
    // The helper's temporary folder is a private one, which it must leave as it found it.
    fs::create_directories(temp());
    // The helper runs as a child process and takes its temporary folder from this variable, so it
    // has to be set before the helper is started. TearDown relies on it when it looks for
    // leftovers.
    env.set("TMPDIR", temp().string());
    write_text(package(), kPackage);
    make_fake_application();
    args.mode = HelperMode::test;
    args.install_kind = InstallKind::windows_portable;
    // Process number 0 stands for no process: the helper logs its wait and goes straight on as if
    // the application had ended.
    args.wait_pid = 0;
    args.state_path = root() / "updates/state.json";
    args.asset_path = package();
    // Digest and size describe the package file written above. A scenario that swaps the package
    // must set path, digest and size together, or the helper stops at the package checks and never
    // reaches the part under test.
    args.asset_sha256 = core::sha256_file_hex(package()).value();
    args.asset_size = kPackage.size();
    args.target_path = app();
    args.log_path = root() / "updates/logs/helper.log";
    args.ready_path = root() / "updates/staging/helper.marker";
    args.current_version = "1.0.77";
    args.target_version = "1.1.0";
  }
  void TearDown() override {
    // The names are collected first and compared as one list, so a failure prints what was left
    // behind. A scenario that puts something into this folder itself has to delete it in its own
    // check.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(temp())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "the temporary folder is left as it was found";
  }
  fs::path root() const { return tmp.path(); }
  fs::path temp() const { return root() / "tmp"; }
  fs::path package() const { return root() / "updates/downloads/1.1.0/setup.exe"; }
  fs::path app() const { return root() / "install/zindle-vellix"; }
  std::string log() const { return read_text(args.log_path); }
  std::size_t app_starts() const {
    std::string t = read_text(root() / "app-starts");
    return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
  }
  // The relaunched application runs on its own, so its note may come after the helper has ended.
  // The loop polls every 10 ms for up to 300 turns, about three seconds, and returns as soon as
  // the number is reached. More starts than asked for also pass; tests that care compare the text
  // of app-starts as well.
  bool eventually_started(std::size_t n) const {
    for (int i = 0; i < 300 && app_starts() < n; ++i) std::this_thread::sleep_for(10ms);
    return app_starts() >= n;
  }
  // Runs the built executable as `zindle-vellix --update-helper ARGS`.
  int run_helper(const std::vector<std::string>& helper_args) {
    std::vector<std::string> all{"--update-helper"};
    all.insert(all.end(), helper_args.begin(), helper_args.end());
    auto p = platform::Process::spawn(
        platform::SpawnOptions{fs::path(ZV_TEST_BINARY_DIR) / "tests/zindle-vellix-test-host", all, true});
    EXPECT_TRUE(p) << core::to_string(p.error());
    if (!p) return -1;
    // The limit keeps a hanging helper from blocking the whole test run. It has to stay above the
    // helper's own waits, such as those for a process or a state lock, or a correct run would be
    // reported as hung.
    auto end = p->wait_for(60s);
    EXPECT_TRUE(end && *end) << "the helper did not end";
    // The answer is -1 when the helper did not start, did not end in time or has no exit code. No
    // test expects -1, so each of these fails the comparison of the status as well.
    return end && *end && (*end)->code ? *(*end)->code : -1;
  }

  // The installed application: a script that notes each start.
  void make_fake_application() {
    // The name is removed before the script is written because a copy of sleep may have stood here
    // before. Linux refuses to write into a program file that is being run, whereas a new file
    // under the same name is no problem.
    fs::remove(app());
    write_text(app(), "#!/bin/sh\necho started >> '" + (root() / "app-starts").string() + "'\n");
    fs::permissions(app(), fs::perms::owner_all);
  }
  // Makes the installed application a real program (a copy of sleep) and
  // starts it as the running application the helper waits for.
  void start_application_as_target() {
    // By default copy_file fails when its destination exists, so the script made by SetUp has to
    // go first.
    fs::remove(app());
    fs::copy_file("/bin/sleep", app());
    // Sleeping for 30 seconds outlasts the helper's wait, so the application does not end by
    // itself in the middle of a test. The program runs from the target path, which lets the helper
    // recognise the process as the application.
    auto started = platform::Process::spawn(platform::SpawnOptions{app(), {"30"}, true});
    ASSERT_TRUE(started);
    args.wait_pid = static_cast<std::uint32_t>(started->pid());
    // The handle is kept in the fixture so that a test can later collect the exit code and see
    // whether the helper ended the process. The running process stays a child of the test, not of
    // the helper.
    application = std::move(*started);
  }

  // The Windows road over stand-ins: the tools folder (a registry tool over a
  // JSON hive, the Windows Installer, a version reader), an installed copy in
  // a folder with a non-ASCII name, its uninstall key and uninstaller, and a
  // package whose script is the installer.
  fs::path win_dir() const { return root() / "Programme Zürich/Zindle Vellix"; }
  fs::path win_app() const { return win_dir() / "zindle-vellix.exe"; }
  fs::path hive() const { return root() / "hive.json"; }
  // A stand-in copy of the application that notes its start and, with the
  // version text it runs, reports it as the application does once its main
  // window shows.
  std::string app_script(const std::string& version, const std::string& word,
                         const std::optional<std::string>& reports = std::nullopt) const {
    // The line "# version" carries the version of this copy, the same text that the helper later
    // logs as the installed one. The word written to app-starts tells a start of the old copy from
    // a start of the new one.
    std::string script =
        "#!/bin/sh\n# version " + version + "\necho " + word + " >> '" + (root() / "app-starts").string() + "'\n";
    // The report is a rename of the marker that awaits the start into the one that says it
    // happened. It works only when the awaited marker is already there, so it depends on the
    // helper having prepared it before starting this copy.
    if (reports) {
      script += "mv -f \"" + start_awaited_marker_path(root() / "updates", *reports).string() + "\" \"" +
                started_marker_path(root() / "updates", *reports).string() + "\"\n";
    }
    return script;
  }
  void use_windows_road(const std::string& package_name, const std::string& installer_body) {
    args.mode = HelperMode::apply;
    args.install_kind = InstallKind::windows_nsis;
    // These variables reach the helper through its environment, so they must be set before it is
    // started. The short limits for the installer and the application keep failing runs quick,
    // while the 30 seconds for the start keep a slow machine from rolling back a good version. A
    // scenario that wants other limits has to set them after this call.
    env.set("ZV_UPDATE_HELPER_TOOLS", std::string(ZV_TEST_SOURCE_DIR) + "/tests/updater/stand_ins");
    env.set("ZV_UPDATE_HELPER_INSTALLER_LIMIT_MS", "1500");
    env.set("ZV_UPDATE_HELPER_TARGET_LIMIT_MS", "1000");
    env.set("ZV_UPDATE_HELPER_START_LIMIT_MS", "30000");
    env.set("FAKE_REG_HIVE", hive().string());
    args.target_path = win_app();
    write_text(win_app(), app_script("1.0.77.0", "old"));
    fs::permissions(win_app(), fs::perms::owner_all);
    const fs::path uninstaller = win_dir() / "Uninstall Zindle Vellix.exe";
    // The uninstaller writes the number of its arguments and the first one. With "1:/S" a test can
    // tell a switch passed as an argument from one that was glued to the path or split.
    write_text(uninstaller, "#!/bin/sh\necho \"$#:$1\" >> '" + (root() / "uninstalled").string() + "'\n");
    fs::permissions(uninstaller, fs::perms::owner_all);
    // The hive holds one uninstall key. Its icon entry carries the program's path followed by
    // ",0", and its uninstall command stands in quotes because the path contains blanks. The
    // helper has to cope with both forms to connect the key with the installed copy and to run the
    // uninstaller.
    write_text(hive(),
               R"({"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZindleVellix": {)"
               R"("DisplayName": ["REG_SZ", "Zindle Vellix"], "DisplayVersion": ["REG_SZ", "1.0.77"], )"
               R"("DisplayIcon": ["REG_SZ", ")" +
                   win_app().string() +
                   R"(,0"], )"
                   R"("UninstallString": ["REG_SZ", "\")" +
                   uninstaller.string() + R"(\""]}})");
    hive_before = read_text(hive());
    const fs::path pkg = root() / "updates/downloads/1.1.0" / package_name;
    write_text(pkg, "#!/bin/sh\n" + installer_body + "\n");
    fs::permissions(pkg, fs::perms::owner_all);
    // The script written above replaces SetUp's package, so path, digest and size are taken anew
    // from the finished file.
    args.asset_path = pkg;
    args.asset_sha256 = core::sha256_file_hex(pkg).value();
    args.asset_size = fs::file_size(pkg);
  }
  // What an installer script writes to put a new copy in place.
  std::string install_copy(const std::string& version, const std::string& mode = "755",
                           const std::optional<std::string>& reports = "1.1.0") const {
    // The script writes the new copy, sets its mode and adds a file that the old version did not
    // have. A rollback that merely copied the old files back would leave that extra file. Mode 644
    // gives a copy that is installed but cannot be started, and no report version gives one that
    // starts and ends in silence.
    return "printf '%s' '" + app_script(version, "new", reports) + "' > '" + win_app().string() + "'\nchmod " + mode +
           " '" + win_app().string() + "'\necho junk > '" + (win_dir() / "left-behind.dat").string() + "'";
  }
  // Nothing of the rollback is left: no copy, key export or plan.
  void expect_no_rollback_left() const {
    // The storage folder may be missing altogether, which is fine. When it exists, each entry in
    // it is reported by name.
    if (!fs::exists(root() / "updates/rollback")) return;
    for (const auto& e : fs::directory_iterator(root() / "updates/rollback")) {
      ADD_FAILURE() << "left in the rollback storage: " << e.path();
    }
  }
  // The old copy, its folder and its uninstall key are what they were.
  void expect_restored() const {
    // Three things have to be undone: the program's text, the extra file of the new version, and
    // the version in the uninstall key. The 9.9.9 is what the failing installer writes into the
    // hive, so it must not be there after a restore.
    EXPECT_EQ(read_text(win_app()), app_script("1.0.77.0", "old"));
    EXPECT_FALSE(fs::exists(win_dir() / "left-behind.dat"));
    EXPECT_NE(read_text(hive()).find("\"1.0.77\""), std::string::npos) << read_text(hive());
    EXPECT_EQ(read_text(hive()).find("9.9.9"), std::string::npos) << read_text(hive());
  }
  // The file is read anew at each call, so the answer is the state at that moment. Missing or
  // damaged JSON gives nullopt.
  std::optional<UpdateStateDto> state() const {
    auto s = parse_update_state(read_text(args.state_path));
    return s ? std::optional<UpdateStateDto>(*s) : std::nullopt;
  }
  // The word "none" stands both for an unreadable state and for a state without an error. It
  // equals no error code, so a comparison with an expected code fails in both cases.
  std::string error_code() const {
    auto s = state();
    return s && s->last_error ? s->last_error->code : std::string("none");
  }

  // Members are destroyed in reverse order. The folder is declared first and so goes last, after
  // the environment has been put back and the process handle is gone.
  test_support::TempDir tmp{"helper-run"};
  test_support::ScopedEnv env;
  std::string hive_before;
  HelperArgs args;
  std::optional<platform::Process> application;
};

// A scenario is one row: what to change before the run, the exit status to expect, and what to
// look at afterwards. Both functions get the fixture, which is why its members are public.
struct Scenario {
  const char* name;
  std::function<void(HelperRun&)> arrange;
  int status;
  std::function<void(HelperRun&)> check;
};

// GoogleTest finds this function through the argument's type and prints the row's name when a row
// fails, instead of the raw bytes of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class HelperScenario : public HelperRun, public ::testing::WithParamInterface<Scenario> {};

TEST_P(HelperScenario, EndsWithItsStatusAndLeavesWhatItShould) {
  const Scenario& s = GetParam();
  s.arrange(*this);
  // The command line is built after the arrange step, so changes to the arguments made there reach
  // the helper. Building it earlier would run each row with the fixture's default request.
  EXPECT_EQ(run_helper(build_helper_command(args)), s.status) << log();
  s.check(*this);
}

const std::string kHeaderEnd = "\nready=";

// Each row becomes a test named after it, so the names must be unique and use letters, digits and
// underscores. Rows without limits of their own run with the helper's built-in ones and can take
// longer than the others.
INSTANTIATE_TEST_SUITE_P(
    Rows, HelperScenario,
    ::testing::Values(
        Scenario{"test_request_passes", [](HelperRun&) {}, 0,
                 [](HelperRun& t) {
                   // The log opens with the request itself, in a fixed order, so even a log that
                   // breaks off early shows what the helper was asked to do.
                   EXPECT_TRUE(
                       t.log().starts_with("zindle-vellix update helper\nmode=test\ninstall_kind=windows-portable\n"
                                           "wait_pid=0\nstate=" +
                                           t.args.state_path.string() + "\n"))
                       << t.log();
                   // The ready marker comes before the line that confirms the test request. In the
                   // refused rows below the marker is absent, so its presence means that the
                   // checks have passed.
                   EXPECT_NE(t.log().find("writing helper ready marker " + t.args.ready_path.string() +
                                          "\nvalidated test request from 1.0.77 to 1.1.0\n"),
                             std::string::npos)
                       << t.log();
                   EXPECT_TRUE(read_text(t.args.ready_path).starts_with("ready "));
                   EXPECT_FALSE(fs::exists(t.args.state_path)) << "a test run touches no state";
                   EXPECT_EQ(t.app_starts(), 0u);
                 }},
        Scenario{"apply_refuses_a_version_that_is_not_newer",
                 [](HelperRun& t) {
                   t.args.mode = HelperMode::apply;
                   t.args.install_kind = InstallKind::windows_nsis;
                   // Compared as text, "1.0.9" would rank above "1.0.77", because 9 is greater
                   // than 7. Compared number by number, 9 is below 77, so this is an older version
                   // and has to be refused.
                   t.args.target_version = "1.0.9";
                 },
                 2,
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("refusing target version 1.0.9: it does not rank above the current "
                                          "version 1.0.77\n"),
                             std::string::npos)
                       << t.log();
                   EXPECT_FALSE(fs::exists(t.args.ready_path)) << "no ready marker for a refused request";
                   EXPECT_FALSE(fs::exists(t.args.state_path));
                   // A start would come from a separate process and might be noted late. The short
                   // pause gives a wrong start time to show up before the count is checked for
                   // zero.
                   std::this_thread::sleep_for(200ms);
                   EXPECT_EQ(t.app_starts(), 0u);
                 }},
        Scenario{"test_refuses_the_running_version", [](HelperRun& t) { t.args.target_version = "v1.0.77"; }, 2,
                 [](HelperRun& t) {
                   // The target "v1.0.77" is taken as the running version 1.0.77, so the leading v
                   // is no way around the comparison. Test mode applies the same check as apply
                   // mode.
                   EXPECT_NE(t.log().find("refusing target version v1.0.77"), std::string::npos) << t.log();
                   EXPECT_FALSE(fs::exists(t.args.ready_path));
                 }},
        Scenario{"digest_mismatch", [](HelperRun& t) { t.args.asset_sha256 = std::string(64, 'e'); }, 5,
                 [](HelperRun& t) {
                   // The wrong digest has the correct length and valid digits, so it passes the
                   // reading of the command line. It is the comparison with the actual file that
                   // refuses it.
                   EXPECT_NE(t.log().find("asset hash mismatch: expected " + std::string(64, 'e') + ", actual "),
                             std::string::npos);
                   EXPECT_FALSE(fs::exists(t.args.ready_path)) << "no ready marker for a refused request";
                 }},
        Scenario{"package_one_byte_longer", [](HelperRun& t) { t.args.asset_size = kPackage.size() - 1; }, 4,
                 [](HelperRun& t) {
                   // The request says 26 bytes and the file has 27. Both numbers are logged, and
                   // the status is 4 and not the 5 of a wrong digest.
                   EXPECT_NE(t.log().find(fmt::format("asset size mismatch: expected {}, actual {}",
                                                      kPackage.size() - 1, kPackage.size())),
                             std::string::npos);
                 }},
        Scenario{"target_and_package_missing",
                 [](HelperRun& t) {
                   // With both files gone, the status and the log show which check comes first:
                   // the target is reported, and the package is not mentioned at all.
                   fs::remove(t.app());
                   fs::remove(t.package());
                 },
                 6,
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("target missing: " + t.app().string()), std::string::npos);
                   EXPECT_EQ(t.log().find("asset missing"), std::string::npos);
                 }},
        Scenario{"package_missing", [](HelperRun& t) { fs::remove(t.package()); }, 3,
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("asset missing: " + t.package().string() + " ("), std::string::npos);
                 }},
        Scenario{"package_that_is_no_regular_file",
                 [](HelperRun& t) {
                   // A pipe would block a reader that opened it without care, and it has no bytes
                   // of its own to count. The expected size is set to 0 so that a size difference
                   // is not what turns it down.
                   t.args.asset_path = t.root() / "package-pipe";
                   ASSERT_EQ(::mkfifo(t.args.asset_path.c_str(), 0600), 0);
                   t.args.asset_size = 0;
                 },
                 22,
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("asset unreadable: " + t.args.asset_path.string() + " is not a regular file"),
                             std::string::npos)
                       << t.log();
                   EXPECT_FALSE(fs::exists(t.args.ready_path));
                 }},
        Scenario{"log_path_is_a_folder", [](HelperRun& t) { fs::create_directories(t.args.log_path); }, 7,
                 [](HelperRun& t) { EXPECT_FALSE(fs::exists(t.args.ready_path)); }},
        Scenario{"apply_refuses_a_portable_copy_records_and_relaunches",
                 [](HelperRun& t) { t.args.mode = HelperMode::apply; }, 9,
                 [](HelperRun& t) {
                   // A portable copy is refused only after the application has gone, so the helper
                   // owes the user a running application. It saves the failure first and then
                   // starts the old copy, which can thus find the recorded error when it comes up.
                   EXPECT_NE(t.log().find("waiting for process 0 to exit before applying update\n"
                                          "application process has exited\nwindows portable install is manual-only\n"
                                          "persisted failed install state\nrelaunching executable "),
                             std::string::npos)
                       << t.log();
                   auto state = parse_update_state(read_text(t.args.state_path));
                   ASSERT_TRUE(state && state->last_error);
                   EXPECT_EQ(state->status, UpdateStatus::failed);
                   EXPECT_EQ(state->last_error->code, "updateInstallUnsupportedKind");
                   EXPECT_TRUE(t.eventually_started(1));
                   // This pair of files is how a helper says that it finished by itself: the
                   // completion marker is there and the ready marker is gone. A watchdog that
                   // comes along later has nothing left to do.
                   EXPECT_TRUE(fs::exists(completion_marker_path(t.args.ready_path)));
                   EXPECT_FALSE(fs::exists(t.args.ready_path));
                 }},
        Scenario{"apply_with_an_installer_that_cannot_start_restores_records_and_relaunches",
                 [](HelperRun& t) {
                   t.args.mode = HelperMode::apply;
                   t.args.install_kind = InstallKind::windows_nsis;
                 },
                 14,
                 [](HelperRun& t) {
                   // The package passes the digest check but cannot be executed. The rollback copy
                   // is already made when the launch fails, so the helper takes the same way back
                   // as for an installer that ran and failed.
                   EXPECT_NE(t.log().find("launching Windows NSIS installer\nrestoring Windows install directory"),
                             std::string::npos)
                       << t.log();
                   EXPECT_EQ(t.error_code(), install_error_for_status(HelperExitStatus::InstallerFailed).code);
                   EXPECT_TRUE(t.eventually_started(1));
                   EXPECT_TRUE(fs::exists(completion_marker_path(t.args.ready_path)));
                 }},
        Scenario{"windows_installer_installs_the_new_version",
                 [](HelperRun& t) {
                   // The installer script insists on /S as its first argument and ends with 2
                   // otherwise, so status 0 proves that the silent switch was passed. It also
                   // writes down its own path, from which the check learns where it was run from.
                   t.use_windows_road("setup.exe", "[ \"$1\" = /S ] || exit 2\necho \"$0\" > '" +
                                                       (t.root() / "installer-path").string() + "'\n" +
                                                       t.install_copy("1.1.0.0"));
                 },
                 0,
                 [](HelperRun& t) {
                   // The installer ran from the helper's private copy, which is gone afterwards.
                   const std::string ran = read_text(t.root() / "installer-path");
                   EXPECT_TRUE(ran.starts_with((t.root() / "updates/staging/.zindle-vellix-package-").string())) << ran;
                   // The recorded path ends with a line feed, which is cut off before the path is
                   // used. The check is for the parent folder, so the whole private folder must be
                   // gone and not just the package in it.
                   EXPECT_FALSE(fs::exists(fs::path(ran.substr(0, ran.find('\n'))).parent_path())) << ran;
                   EXPECT_TRUE(fs::exists(t.args.asset_path)) << "the downloaded package stays";
                   const std::string key =
                       "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZindleVellix";
                   // Each text is searched for by itself, so the order of the three is not
                   // checked. Inside the long third text the order does count: the version is
                   // verified first, then the state is saved, and then the new copy is started.
                   for (const std::string line :
                        {"exported Windows uninstall registry key " + key + " to ",
                         std::string("staged Windows rollback backup "),
                         std::string("launching Windows NSIS installer\nverified installed Windows version 1.1.0.0\n"
                                     "installer completed for version 1.1.0\n"
                                     "persisted install state pending relaunch verification\nrelaunching executable ") +
                             t.win_app().string()}) {
                     EXPECT_NE(t.log().find(line), std::string::npos) << line << "\n" << t.log();
                   }
                   auto s = t.state();
                   ASSERT_TRUE(s);
                   // The state stays at "installing" even though the helper succeeded. The log
                   // calls it pending relaunch verification, so the helper does not itself declare
                   // the update finished.
                   EXPECT_EQ(s->status, UpdateStatus::installing);
                   EXPECT_EQ(s->last_error, std::nullopt);
                   EXPECT_TRUE(t.eventually_started(1));
                   EXPECT_EQ(read_text(t.root() / "app-starts"), "new\n");
                   // After a success both the relaunch and the completion marker remain, so a
                   // watchdog can tell that the new version was started and that the helper
                   // reached its end.
                   EXPECT_TRUE(fs::exists(relaunch_marker_path(t.args.ready_path)));
                   EXPECT_TRUE(fs::exists(completion_marker_path(t.args.ready_path)));
                   EXPECT_FALSE(fs::exists(t.args.ready_path));
                   EXPECT_NE(t.log().find("the new version reported that it started\n"), std::string::npos) << t.log();
                   t.expect_no_rollback_left();
                 }},
        Scenario{"windows_rollback_copy_for_an_install_holding_the_markers_goes_to_a_fresh_temporary_folder",
                 [](HelperRun& t) {
                   t.use_windows_road("setup.exe", t.install_copy("1.1.0.0"));
                   // With the markers below the install folder, a rollback folder beside them
                   // would lie inside what is being replaced and could be lost with it. The helper
                   // has to choose the temporary folder and logs the move.
                   t.args.ready_path = t.win_dir() / "data/staging/helper.marker";
                   // A folder planted at the old fixed name is not used.
                   fs::create_directories(t.temp() / "zindle-vellix-update-rollback");
                 },
                 0,
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("Windows rollback storage moved outside install directory: " +
                                          (t.win_dir() / "data/staging").string() + " -> " +
                                          (t.temp() / "zindle-vellix-update-rollback-").string()),
                             std::string::npos)
                       << t.log();
                   EXPECT_NE(t.log().find("the new version reported that it started\n"), std::string::npos) << t.log();
                   // The planted folder still being there and empty shows that the helper neither
                   // wrote into it nor cleaned it up as its own.
                   EXPECT_TRUE(fs::is_empty(t.temp() / "zindle-vellix-update-rollback"));
                   fs::remove(t.temp() / "zindle-vellix-update-rollback");  // the fixture checks the rest
                 }},
        Scenario{"windows_new_version_that_exits_at_once_is_rolled_back",
                 [](HelperRun& t) { t.use_windows_road("setup.exe", t.install_copy("1.1.0.0", "755", std::nullopt)); },
                 12,
                 [](HelperRun& t) {
                   // The new copy ends with status 0, yet this counts as a failure, because an
                   // orderly exit says nothing about whether the window came up. What decides is
                   // the report, and this copy was written without one.
                   EXPECT_NE(t.log().find("\nthe new version exited with status Some(0) before it reported that it "
                                          "started; rolling back\nrestoring Windows install directory "),
                             std::string::npos)
                       << t.log();
                   t.expect_restored();
                   t.expect_no_rollback_left();
                   EXPECT_EQ(t.error_code(), install_error_for_status(HelperExitStatus::RelaunchFailed).code);
                   // Two starts are expected: the new copy that gave up and the restored one.
                   // Their order in the file shows that the restore came between them.
                   EXPECT_TRUE(t.eventually_started(2));
                   EXPECT_EQ(read_text(t.root() / "app-starts"), "new\nold\n") << "the restored copy starts again";
                   EXPECT_TRUE(fs::exists(completion_marker_path(t.args.ready_path)));
                 }},
        Scenario{"windows_new_version_that_never_shows_its_window_is_ended_and_rolled_back",
                 [](HelperRun& t) {
                   // A new copy that starts but never reports (its window never shows).
                   t.use_windows_road("setup.exe", "printf '#!/bin/sh\\n# version 1.1.0.0\\necho $$ > \"" +
                                                       (t.root() / "new-copy-pid").string() +
                                                       "\"\\nexec sleep 30\\n' > '" + t.win_app().string() + "'");
                   // This must follow use_windows_road, which sets the limit to 30 seconds. The
                   // new copy sleeps for 30 seconds, so a limit of 1.5 seconds clearly runs out
                   // first.
                   t.env.set("ZV_UPDATE_HELPER_START_LIMIT_MS", "1500");
                 },
                 12,
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("the new version did not report that it started within 1500 ms; rolling "
                                          "back\nrestoring Windows install directory "),
                             std::string::npos)
                       << t.log();
                   // The script writes its process number and then replaces itself with sleep by
                   // exec, which keeps the number. The file therefore names the process that
                   // hangs, and the line feed is cut off to form its path below /proc.
                   std::string pid = read_text(t.root() / "new-copy-pid");
                   pid.erase(pid.find_last_not_of('\n') + 1);
                   EXPECT_FALSE(fs::exists("/proc/" + pid)) << "the hung new copy was ended";
                   t.expect_restored();
                   t.expect_no_rollback_left();
                   EXPECT_EQ(t.error_code(), install_error_for_status(HelperExitStatus::RelaunchFailed).code);
                   EXPECT_TRUE(t.eventually_started(1));
                   // The hanging copy writes no line into app-starts, so the single "old" is the
                   // start of the restored version.
                   EXPECT_EQ(read_text(t.root() / "app-starts"), "old\n");
                 }},
        Scenario{
            "windows_installer_failing_rolls_back_folder_and_key",
            [](HelperRun& t) {
              // Wrong switches would end this script with 1, so the status 2 in the log proves
              // that /i, /passive and /norestart arrived. It then installs, deletes the program
              // again and changes the version in the hive before it fails, which leaves files and
              // key both in need of repair.
              t.use_windows_road("setup.msi", "[ \"$1\" = /i ] && [ \"$3 $4\" = '/passive /norestart' ] || exit 1\n" +
                                                  t.install_copy("1.1.0.0") + "\nrm '" + t.win_app().string() +
                                                  "'\nsed -i 's/1.0.77/9.9.9/' '" + t.hive().string() + "'\nexit 2");
            },
            14,
            [](HelperRun& t) {
              EXPECT_NE(t.log().find("launching Windows MSI installer\ninstaller exited with status Some(2)\n"
                                     "restoring Windows install directory "),
                        std::string::npos)
                  << t.log();
              // The half-installed version is first asked to uninstall itself, and the old files
              // and key are put back around that. The step is best effort: its outcome does not
              // decide whether the restore goes on.
              EXPECT_NE(t.log().find("running best-effort Windows uninstall before rollback: key="), std::string::npos);
              EXPECT_NE(t.log().find("restored Windows uninstall registry key "), std::string::npos) << t.log();
              t.expect_restored();
              EXPECT_EQ(read_text(t.root() / "uninstalled"), "1:/S\n")
                  << "the uninstaller itself ran, with its switch as its one argument";
              EXPECT_EQ(t.error_code(), install_error_for_status(HelperExitStatus::InstallerFailed).code);
              EXPECT_TRUE(t.eventually_started(1));
              EXPECT_EQ(read_text(t.root() / "app-starts"), "old\n");
              EXPECT_TRUE(fs::exists(completion_marker_path(t.args.ready_path)));
            }},
        Scenario{"windows_install_over_invalid_state_json_writes_the_fresh_pending_record",
                 [](HelperRun& t) {
                   t.use_windows_road("setup.exe", t.install_copy("1.1.0.0"));
                   // The JSON breaks off after its first entry. The install must not fail because
                   // of it, and nothing from the damaged text may find its way into the new
                   // record.
                   write_text(t.args.state_path, "{\"status\": \"downloaded\",");
                 },
                 0,
                 [](HelperRun& t) {
                   auto s = t.state();
                   ASSERT_TRUE(s) << read_text(t.args.state_path);
                   EXPECT_EQ(s->status, UpdateStatus::installing);
                   // Versions and mode come from the command line, since nothing could be read
                   // from the old state. A valid state would have kept its asset path; its absence
                   // shows that the record was built anew.
                   EXPECT_EQ(s->current_version, "1.0.77");
                   EXPECT_EQ(s->latest_version, "1.1.0");
                   EXPECT_EQ(s->install_mode, InstallMode::apply);
                   EXPECT_EQ(s->asset_path, std::nullopt) << "a fresh record, nothing of the broken one";
                   EXPECT_TRUE(t.eventually_started(1));
                   EXPECT_EQ(read_text(t.root() / "app-starts"), "new\n");
                 }},
        Scenario{"windows_install_with_the_state_lock_held_ends_13_and_leaves_the_rest_to_the_watchdog",
                 [](HelperRun& t) {
                   t.use_windows_road("setup.exe", t.install_copy("1.1.0.0"));
                   // The lock file is there and nobody will release it, so the helper has to give
                   // up after its wait. The installer has finished by that time.
                   write_text(lock_file_path(t.args.state_path), "1 2026-12-26T10:00:00+00:00\n");
                 },
                 13,
                 [](HelperRun& t) {
                   EXPECT_NE(
                       t.log().find("timed out waiting for state lock " + lock_file_path(t.args.state_path).string()),
                       std::string::npos)
                       << t.log();
                   // The failure to save comes after a good install, so undoing the install would
                   // be wrong. The ready marker without a completion marker tells the watchdog
                   // that this helper did not reach its end, and starting the application is left
                   // to it.
                   EXPECT_NE(read_text(t.win_app()).find("# version 1.1.0.0"), std::string::npos)
                       << "the install stays";
                   EXPECT_TRUE(fs::exists(t.args.ready_path)) << "the ready marker stays for the watchdog";
                   EXPECT_FALSE(fs::exists(completion_marker_path(t.args.ready_path)));
                   EXPECT_FALSE(fs::exists(t.root() / "app-starts")) << "this helper starts nothing";
                 }},
        Scenario{"windows_installer_leaves_another_version",
                 [](HelperRun& t) { t.use_windows_road("setup.exe", t.install_copy("1.0.99.0")); }, 20,
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("installed Windows version mismatch: actual 1.0.99.0, expected 1.1.0\n"
                                          "restoring Windows install directory "),
                             std::string::npos)
                       << t.log();
                   t.expect_restored();
                   EXPECT_EQ(t.error_code(), install_error_for_status(HelperExitStatus::InstallerVersionMismatch).code);
                   EXPECT_TRUE(t.eventually_started(1));
                   EXPECT_EQ(read_text(t.root() / "app-starts"), "old\n");
                 }},
        Scenario{"windows_installer_that_hangs_is_ended_before_the_rollback",
                 [](HelperRun& t) {
                   // The package has no extension, which leads the helper to give it a second name
                   // ending in .exe. The script completes the install and then sleeps past the
                   // limit of 1.5 seconds; exec keeps the process number written at the start.
                   t.use_windows_road("setup", "echo $$ > '" + (t.root() / "installer-pid").string() + "'\n" +
                                                   t.install_copy("1.1.0.0") + "\nexec sleep 30");
                 },
                 16,
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("created .exe link for extensionless asset: " +
                                          (t.root() / "updates/staging/.zindle-vellix-package-").string()),
                             std::string::npos)
                       << t.log();
                   EXPECT_NE(t.log().find("installer timed out before completion\nrestoring Windows install directory"),
                             std::string::npos)
                       << t.log();
                   // The installer has to be gone before the old files are put back, or it could
                   // go on writing into the folder during the restore. An entry below /proc also
                   // remains for a process that has ended but was not collected, so its absence
                   // proves both.
                   std::string pid = read_text(t.root() / "installer-pid");
                   pid.erase(pid.find_last_not_of('\n') + 1);
                   EXPECT_FALSE(fs::exists("/proc/" + pid)) << "ended and reaped";
                   // Neither the private copy nor the .exe name may stay in staging, also when the
                   // installer was ended by force.
                   for (const auto& e : fs::directory_iterator(t.root() / "updates/staging")) {
                     EXPECT_FALSE(e.path().filename().string().starts_with(".zindle-vellix-package-"))
                         << "the private copy and its twin are deleted: " << e.path();
                   }
                   t.expect_restored();
                 }},
        Scenario{"windows_relaunch_failure_rolls_back_and_leaves_the_start_to_the_watchdog",
                 [](HelperRun& t) { t.use_windows_road("setup.exe", t.install_copy("1.1.0.0", "644")); }, 12,
                 [](HelperRun& t) {
                   // The copy has mode 644, so the install succeeds and the pending state is saved
                   // before the start fails. The state must then be overwritten with the failure,
                   // as the error code below shows.
                   EXPECT_NE(
                       t.log().find("persisted install state pending relaunch verification\nrelaunching executable "),
                       std::string::npos)
                       << t.log();
                   t.expect_restored();
                   EXPECT_EQ(t.error_code(), install_error_for_status(HelperExitStatus::RelaunchFailed).code);
                   // With none of the three markers left, the watchdog sees a helper that ended
                   // without completing and will start the application. A leftover relaunch marker
                   // would make it believe that the start had already happened.
                   EXPECT_FALSE(fs::exists(relaunch_marker_path(t.args.ready_path)));
                   EXPECT_FALSE(fs::exists(completion_marker_path(t.args.ready_path)));
                   EXPECT_FALSE(fs::exists(t.args.ready_path));
                   std::this_thread::sleep_for(200ms);
                   EXPECT_EQ(t.app_starts(), 0u);
                 }},
        Scenario{"macos_zip_is_staged_assessed_and_never_put_in_place",
                 [](HelperRun& t) {
                   t.args.mode = HelperMode::apply;
                   t.args.install_kind = InstallKind::macos_app_bundle;
                   t.env.set("ZV_UPDATE_HELPER_TOOLS", std::string(ZV_TEST_SOURCE_DIR) + "/tests/updater/stand_ins");
                   t.env.set("FAKE_REG_HIVE", t.hive().string());
                   t.args.target_path = t.root() / "Applications/Zindle Vellix.app";
                   write_text(t.args.target_path / "Contents/Info.plist", "old");
                   // An entry that looks like the remains of an earlier run lies next to the
                   // application. The helper has to clear it away before staging and log that it
                   // did.
                   write_text(t.args.target_path.parent_path() / ".zindle-vellix-update-stage-1", "stale");
                   const fs::path pkg = t.root() / "updates/downloads/1.1.0/update.ZIP";
                   fs::create_directories(pkg.parent_path());
                   // The archive holds two bundles, and the wrong one comes first. Taking the
                   // first bundle found would pick Other.app, so the choice has to go by the
                   // installed bundle's name. The upper-case ending of update.ZIP shows that the
                   // file type is recognised regardless of case.
                   ASSERT_EQ(std::system(("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\"); "
                                          "z.writestr(\"a/Other.app/Contents/x\", \"1\"); "
                                          "z.writestr(\"b/Zindle Vellix.app/Contents/Info.plist\", \"new\")' '" +
                                          pkg.string() + "'")
                                             .c_str()),
                             0);
                   t.args.asset_path = pkg;
                   t.args.asset_sha256 = core::sha256_file_hex(pkg).value();
                   t.args.asset_size = fs::file_size(pkg);
                 },
                 12,  // the bundle's relaunch goes through /usr/bin/open, which Linux lacks
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("removed stale macOS update stage "), std::string::npos) << t.log();
                   EXPECT_NE(t.log().find("extracting app zip "), std::string::npos) << t.log();
                   const std::string assessed = read_text(t.root() / "hive.json.spctl");
                   EXPECT_TRUE(assessed.starts_with("--assess --type execute ")) << assessed;
                   EXPECT_NE(assessed.find("/unzipped/b/Zindle Vellix.app\n"), std::string::npos)
                       << "the bundle named like the installed one is picked";
                   // The saved error is the failed replacement, while the exit status is 12 for
                   // the relaunch that failed afterwards. The first cause stays in the state and
                   // is not covered up by the later one.
                   EXPECT_EQ(t.error_code(), install_error_for_status(HelperExitStatus::ReplacementFailed).code);
                   EXPECT_EQ(read_text(t.args.target_path / "Contents/Info.plist"), "old");
                   // The stage made in this run and the stale one must both be gone, since they
                   // lie in the user's application folder.
                   for (const auto& e : fs::directory_iterator(t.args.target_path.parent_path())) {
                     EXPECT_FALSE(e.path().filename().string().starts_with(".zindle-vellix-update-stage-")) << e.path();
                   }
                 }},
        Scenario{"apply_ends_an_application_that_will_not_exit",
                 [](HelperRun& t) {
                   t.args.mode = HelperMode::apply;
                   t.start_application_as_target();
                 },
                 9,
                 [](HelperRun& t) {
                   const std::string pid = std::to_string(t.args.wait_pid);
                   // The log shows the whole ladder: a wait, then the grace period, then the
                   // forced end, and the update goes on only when the process is really gone. The
                   // number belongs to a program started from the target path, which is what
                   // allows the helper to end it.
                   EXPECT_NE(t.log().find("timed out waiting for process " + pid +
                                          " to exit\n"
                                          "grace period elapsed, force-terminating process " +
                                          pid +
                                          "\n"
                                          "sent terminate signal to process " +
                                          pid +
                                          "\n"
                                          "application process has exited\n"),
                             std::string::npos)
                       << t.log();
                   auto end = t.application->wait_for(10s);
                   ASSERT_TRUE(end && *end);
                   // A process ended by a signal is reported as 128 plus the signal's number, here
                   // 128 + 9 = 137. A sleep that had run to its end would have given 0.
                   EXPECT_EQ((*end)->code, std::optional<int>(128 + SIGKILL));
                   EXPECT_TRUE(fs::exists(completion_marker_path(t.args.ready_path)));
                 }},
        Scenario{"apply_waits_for_an_application_whose_file_was_replaced",
                 [](HelperRun& t) {
                   t.args.mode = HelperMode::apply;
                   t.start_application_as_target();
                   // The running copy's file is replaced (as an installer does) while it runs on.
                   write_text(t.app().string() + ".new", "#!/bin/sh\n");
                   fs::permissions(t.app().string() + ".new", fs::perms::owner_all);
                   // The rename puts a new file under the old name, while on Linux the running
                   // process keeps using the old one. A helper that compared the process with the
                   // file now at the path would take it for a stranger and install while it still
                   // runs.
                   fs::rename(t.app().string() + ".new", t.app());
                 },
                 9,
                 [](HelperRun& t) {
                   const std::string pid = std::to_string(t.args.wait_pid);
                   EXPECT_NE(t.log().find("timed out waiting for process " + pid +
                                          " to exit\ngrace period elapsed, force-terminating process " + pid),
                             std::string::npos)
                       << "the running copy is waited for, not counted as gone: " << t.log();
                   auto end = t.application->wait_for(10s);
                   ASSERT_TRUE(end && *end) << "it was ended before the helper went on";
                   EXPECT_EQ((*end)->code, std::optional<int>(128 + SIGKILL));
                 }},
        Scenario{"apply_leaves_a_process_number_that_runs_another_program",
                 [](HelperRun& t) {
                   t.args.mode = HelperMode::apply;
                   auto other = platform::Process::spawn(platform::SpawnOptions{"/bin/sleep", {"30"}, true});
                   ASSERT_TRUE(other);
                   // The number belongs to /bin/sleep, not to the target. This is what happens
                   // when the application has ended and the system has given its number to another
                   // process, and that process must be neither waited out nor ended.
                   t.args.wait_pid = static_cast<std::uint32_t>(other->pid());
                   t.application = std::move(*other);
                 },
                 9,
                 [](HelperRun& t) {
                   EXPECT_EQ(t.log().find("force-terminating"), std::string::npos) << t.log();
                   // An empty answer from try_wait means that the process has not ended. The test
                   // ends it afterwards by itself, since the helper was right to leave it alone.
                   EXPECT_EQ(t.application->try_wait().value(), std::nullopt) << "the other program runs on";
                   (void)t.application->kill();
                 }},
        Scenario{"watchdog_after_a_helper_that_vanished_records_and_relaunches",
                 [](HelperRun& t) {
                   t.args.mode = HelperMode::watchdog;
                   // The state is what an application leaves when it has handed over to a helper.
                   // No marker exists, so the watchdog has to assume that the helper vanished, and
                   // the fields it does not set itself must come through its rewrite.
                   write_text(t.args.state_path,
                              R"({"status":"installScheduled","currentVersion":"1.0.77","channel":"stable",)"
                              R"("assetPath":"/u/setup.exe","installScheduledAt":"2026-12-01T10:00:00Z"})");
                 },
                 0,
                 [](HelperRun& t) {
                   auto state = parse_update_state(read_text(t.args.state_path));
                   ASSERT_TRUE(state) << read_text(t.args.state_path);
                   // The exit status is 0 although a failure is recorded, because the watchdog did
                   // its own job. The schedule time is cleared, so the state no longer announces
                   // an install that will not come, while target version, mode and log path are
                   // filled in from the command line.
                   EXPECT_EQ(state->status, UpdateStatus::failed);
                   EXPECT_EQ(state->latest_version, std::optional<std::string>("1.1.0"));
                   EXPECT_EQ(state->asset_path, std::optional<std::string>("/u/setup.exe")) << "other fields stay";
                   EXPECT_EQ(state->install_scheduled_at, std::nullopt);
                   EXPECT_EQ(state->install_mode, std::optional<InstallMode>(InstallMode::apply));
                   EXPECT_EQ(state->install_log_path, std::optional<std::string>(t.args.log_path.string()));
                   ASSERT_TRUE(state->last_error);
                   EXPECT_EQ(state->last_error->code, "updateInstallInstallerFailed");
                   EXPECT_TRUE(t.eventually_started(1)) << "the installed copy starts again";
                   // The failure is saved before the application starts, so the started copy can
                   // read it. The lock taken for the save must be released by then, since a lock
                   // left behind would hold up the next writer.
                   EXPECT_NE(t.log().find("application process has exited\nupdate helper exited without completion "
                                          "marker; persisting failure and relaunching existing target\n"
                                          "persisted failed install state\nrelaunching executable "),
                             std::string::npos)
                       << t.log();
                   EXPECT_FALSE(fs::exists(lock_file_path(t.args.state_path))) << "the lock is released";
                 }},
        Scenario{"watchdog_finds_the_completion_marker",
                 [](HelperRun& t) {
                   t.args.mode = HelperMode::watchdog;
                   // With both markers present the completion marker decides. The text after the
                   // first word is no valid time, so the file's presence is enough and its content
                   // need not be readable as a time.
                   write_text(completion_marker_path(t.args.ready_path), "completed x\n");
                   write_text(relaunch_marker_path(t.args.ready_path), "relaunching x\n");
                 },
                 0,
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("update helper completed; watchdog marker found at"), std::string::npos);
                   EXPECT_FALSE(fs::exists(t.args.state_path));
                   // A second start would be as wrong as a recorded failure, so the test gives it
                   // time to appear before it counts.
                   std::this_thread::sleep_for(200ms);
                   EXPECT_EQ(t.app_starts(), 0u);
                 }},
        Scenario{"watchdog_finds_only_the_relaunch_marker",
                 [](HelperRun& t) {
                   t.args.mode = HelperMode::watchdog;
                   // The helper got as far as the relaunch but left no completion marker, and
                   // there is no open rollback plan. The watchdog takes the update as done,
                   // because starting the application again could give the user two copies.
                   write_text(relaunch_marker_path(t.args.ready_path), "relaunching x\n");
                 },
                 0,
                 [](HelperRun& t) {
                   EXPECT_NE(t.log().find("treating handoff as successful to avoid duplicate relaunch"),
                             std::string::npos);
                   EXPECT_FALSE(fs::exists(t.args.state_path));
                   std::this_thread::sleep_for(200ms);
                   EXPECT_EQ(t.app_starts(), 0u);
                 }},
        Scenario{"watchdog_with_the_state_lock_held_still_relaunches",
                 [](HelperRun& t) {
                   t.args.mode = HelperMode::watchdog;
                   // The state cannot be saved while the lock is held, which gives status 13. The
                   // start does not depend on it: a missing record is less harmful to the user
                   // than an application that stays closed.
                   write_text(lock_file_path(t.args.state_path), "1 2026-12-26T10:00:00+00:00\n");
                 },
                 13,
                 [](HelperRun& t) {
                   EXPECT_NE(
                       t.log().find("timed out waiting for state lock " + lock_file_path(t.args.state_path).string()),
                       std::string::npos);
                   EXPECT_FALSE(fs::exists(t.args.state_path));
                   EXPECT_TRUE(t.eventually_started(1));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// The watchdog waits for the helper it watches, through a handle on that one
// process, and only then looks at the markers.
TEST_F(HelperRun, TheWatchdogWaitsForTheWatchedHelperToEnd) {
  // The watched process lives for one second, and its marker appears after half of it. A watchdog
  // that looked at the markers straight away would find none and record a failure, so the exit
  // without any recorded failure depends on the wait.
  auto watched = platform::Process::spawn(platform::SpawnOptions{"/bin/sleep", {"1"}, true});
  ASSERT_TRUE(watched);
  args.mode = HelperMode::watchdog;
  args.wait_pid = static_cast<std::uint32_t>(watched->pid());
  // The watched helper writes its completion marker just before it ends.
  std::thread finisher([&] {
    // The thread also waits for the process, because the test is its parent. A child that has
    // ended but was not collected keeps its number and could still look present to the watchdog.
    std::this_thread::sleep_for(500ms);
    write_text(completion_marker_path(args.ready_path), "completed x\n");
    (void)watched->wait_for(10s);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_helper(build_helper_command(args)), 0) << log();
  // The thread works with local variables by reference, so it has to be finished before the test
  // function returns.
  finisher.join();
  // The bound is 900 ms and not a full second because the clock is read a little after the process
  // was started.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms) << "it waited for the watched process";
  EXPECT_NE(log().find("watching update helper process " + std::to_string(args.wait_pid) +
                       "\napplication process has exited\nupdate helper completed"),
            std::string::npos)
      << log();
}

// A helper killed after its ready marker leaves no marker of its own end: the
// watchdog records the failed install and starts the installed copy again.
TEST_F(HelperRun, AHelperKilledAfterItsReadyMarkerIsFinishedByTheWatchdog) {
  // The application keeps running, so the helper passes its checks, writes the ready marker and
  // then waits. That wait is the window in which the test can kill it at a known point, before any
  // installer has been started.
  start_application_as_target();
  args.mode = HelperMode::apply;
  args.install_kind = InstallKind::windows_nsis;
  std::vector<std::string> line{"--update-helper"};
  const std::vector<std::string> helper_line = build_helper_command(args);
  line.insert(line.end(), helper_line.begin(), helper_line.end());
  auto helper = platform::Process::spawn(
      platform::SpawnOptions{fs::path(ZV_TEST_BINARY_DIR) / "tests/zindle-vellix-test-host", line, true});
  ASSERT_TRUE(helper);
  // The loop polls for up to 1000 turns of 10 ms, about ten seconds. The check after it tells a
  // marker that never came from one that came in time.
  for (int i = 0; i < 1000 && !fs::exists(args.ready_path); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(args.ready_path)) << log();
  ASSERT_TRUE(helper->kill());  // while it waits out the application's grace period
  ASSERT_TRUE(helper->wait_for(10s).value());
  // The application was ended by the test here, not by the helper. Its file can then be replaced
  // by the script that notes its starts, which the watchdog is expected to launch.
  ASSERT_TRUE(application->kill());
  ASSERT_TRUE(application->wait_for(10s).value());
  make_fake_application();

  HelperArgs watchdog = args;
  watchdog.mode = HelperMode::watchdog;
  // The watchdog gets the number of a helper that has ended and been collected, so it need not
  // wait. No rollback plan was opened before the kill, so there is nothing to restore and the
  // installed copy is started as it is.
  watchdog.wait_pid = static_cast<std::uint32_t>(helper->pid());
  EXPECT_EQ(run_helper(build_helper_command(watchdog)), 0) << log();
  auto state = parse_update_state(read_text(args.state_path));
  ASSERT_TRUE(state && state->last_error) << read_text(args.state_path);
  EXPECT_EQ(state->status, UpdateStatus::failed);
  EXPECT_EQ(state->last_error->code, "updateInstallInstallerFailed");
  EXPECT_TRUE(eventually_started(1)) << log();
}

// Every file below a folder with its bytes, and every folder.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  // A map sorts by path, so two trees compare equal whatever order the file system lists them in.
  // Folders are entered with a fixed text, which makes an empty or missing folder count as a
  // difference. Permissions and times are not part of the comparison.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? std::string("<folder>") : read_text(e.path());
  }
  return out;
}

// A helper killed (SIGKILL) while its installer runs leaves its rollback plan
// open: the installer ends with it, and the watchdog puts the previous
// installation back, byte for byte, records the failure and starts it.
TEST_F(HelperRun, AHelperKilledMidInstallIsRolledBackByItsWatchdog) {
  // The installer notes its number first, then puts the new copy in place and only then writes
  // installer-state. When that file appears the old version has been overwritten, and the long
  // sleep keeps the installer busy until it is ended.
  use_windows_road("setup.exe", "echo $$ > '" + (root() / "installer-pid").string() + "'\n" + install_copy("1.1.0.0") +
                                    "\necho installed > '" + (root() / "installer-state").string() +
                                    "'\nexec sleep 60");
  // This replaces the 1.5 seconds set by use_windows_road and therefore comes after it. With the
  // short limit the helper would end the installer and roll back by itself before the test could
  // kill it.
  env.set("ZV_UPDATE_HELPER_INSTALLER_LIMIT_MS", "120000");
  std::string bytes;
  // Since 7 and 256 have no common factor, i * 7 % 256 runs through all 256 byte values, 16 times
  // in 4096 bytes: 0, 7, 14 and so on, with i = 37 giving 3. Zero bytes and line feeds are among
  // them, so a copy made in text fashion would be noticed.
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  write_text(win_dir() / "resources/deep/data.bin", bytes);
  // The picture is taken after the data file is written and before the helper starts, so it is
  // exactly what the rollback has to bring back.
  const auto before = tree_of(win_dir());

  std::vector<std::string> line{"--update-helper"};
  for (std::string& a : build_helper_command(args)) line.push_back(std::move(a));
  auto helper = platform::Process::spawn(
      platform::SpawnOptions{fs::path(ZV_TEST_BINARY_DIR) / "tests/zindle-vellix-test-host", line, true});
  ASSERT_TRUE(helper);
  for (int i = 0; i < 3000 && !fs::exists(root() / "installer-state"); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(root() / "installer-state")) << log();
  ASSERT_NE(read_text(win_app()).find("# version 1.1.0.0"), std::string::npos) << "the install is half done";
  ASSERT_TRUE(helper->kill());
  ASSERT_TRUE(helper->wait_for(30s).value());
  std::string installer = read_text(root() / "installer-pid");
  installer.erase(installer.find_last_not_of('\n') + 1);
  // The installer is a child of the helper, not of the test, so it cannot be waited for and its
  // entry below /proc is polled instead, up to 1500 times 20 ms. It has to be gone before the
  // watchdog restores, or both would write into the same folder.
  for (int i = 0; i < 1500 && fs::exists("/proc/" + installer); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists("/proc/" + installer)) << "the installer ended with its helper";

  HelperArgs watchdog = args;
  watchdog.mode = HelperMode::watchdog;
  watchdog.wait_pid = static_cast<std::uint32_t>(helper->pid());
  EXPECT_EQ(run_helper(build_helper_command(watchdog)), 0) << log();
  // The open plan is what sets this case apart from a helper killed before its installer: the
  // watchdog finds it through the ready marker's path and restores before it records the failure
  // and starts the application.
  EXPECT_NE(log().find("update helper exited with rollback plan "), std::string::npos) << log();
  EXPECT_EQ(tree_of(win_dir()), before) << "the previous installation is back byte for byte";
  expect_restored();
  expect_no_rollback_left();
  EXPECT_EQ(error_code(), install_error_for_status(HelperExitStatus::InstallerFailed).code);
  EXPECT_EQ(state()->status, UpdateStatus::failed);
  EXPECT_TRUE(eventually_started(1)) << log();
  EXPECT_EQ(read_text(root() / "app-starts"), "old\n") << "the restored copy starts";
}

// A watchdog whose helper ended after relaunching the new version, with the
// rollback plan still open: the new version stays when it reported its start,
// else (its time up) the previous installation is put back.
TEST_F(HelperRun, TheWatchdogKeepsANewVersionThatStartedAndRollsBackOneThatDidNot) {
  // Both rounds build the same situation and differ only in the started marker. They share one
  // fixture, so the second round depends on the clean-up at the end of the loop.
  for (const bool reported : {true, false}) {
    use_windows_road("setup.exe", "exit 0");
    const WindowsRollbackPlan plan{win_app(), win_dir(),
                                   root() / "updates/rollback/.zindle-vellix-windows-rollback-1.dir", std::nullopt};
    // The plan is laid out by hand, in the order a helper would follow: copy the old version, open
    // the plan, and only then put the new version in place. Copying after the new version was
    // written would save the wrong files.
    ASSERT_TRUE(copy_folder_tree(win_dir(), plan.backup_dir));
    ASSERT_TRUE(open_rollback_plan(plan, args.ready_path));
    write_text(win_app(), app_script("1.1.0.0", "new"));  // the new version is installed
    write_text(relaunch_marker_path(args.ready_path), "relaunching x\n");
    // Ten minutes is far beyond the 30 seconds allowed for a start, so the watchdog can decide at
    // once. With a fresh marker it would still have to give the new version time to report.
    set_age(relaunch_marker_path(args.ready_path), 10min);
    // The started marker belongs to one version and is looked for under the target version 1.1.0.
    // It lies in the updates folder and not beside the ready marker.
    if (reported) write_text(started_marker_path(root() / "updates", "1.1.0"), "awaiting start x\n");
    HelperArgs watchdog = args;
    watchdog.mode = HelperMode::watchdog;
    EXPECT_EQ(run_helper(build_helper_command(watchdog)), 0) << log();
    EXPECT_FALSE(fs::exists(plan.backup_dir)) << reported;
    expect_no_rollback_left();
    if (reported) {
      EXPECT_NE(log().find("the new version reported that it started; closing rollback plan "), std::string::npos);
      EXPECT_NE(read_text(win_app()).find("# version 1.1.0.0"), std::string::npos) << "the new version stays";
      // A start that was reported needs no repair. The watchdog closes the plan and leaves the
      // state and the running application alone.
      EXPECT_FALSE(fs::exists(args.state_path)) << "nothing to record";
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(app_starts(), 0u) << "the new version runs already";
    } else {
      EXPECT_NE(log().find("update helper exited with rollback plan "), std::string::npos) << log();
      expect_restored();
      // The error names the relaunch and not the installer. The relaunch marker shows that the
      // install had got past the installer, unlike in the test where the helper was killed during
      // the install.
      EXPECT_EQ(error_code(), install_error_for_status(HelperExitStatus::RelaunchFailed).code);
      EXPECT_TRUE(eventually_started(1));
      EXPECT_EQ(read_text(root() / "app-starts"), "old\n");
    }
    // The folder holds the log, the state, the markers and the storage. Each of them would mislead
    // the second round: the started marker would keep the new version, and old log lines would
    // satisfy the searches.
    fs::remove_all(root() / "updates");
    fs::remove(root() / "app-starts");
  }
}

TEST_F(HelperRun, AnUnreadableCommandLineEndsWithTwoAndTouchesNothing) {
  std::vector<std::string> line = build_helper_command(args);
  // The second string is the value of --mode, whose names are read with their case, so "Test" is
  // refused. The log path is given on the same line, yet no log is opened, because a line that
  // cannot be read as a whole is not used in part.
  line[1] = "Test";
  EXPECT_EQ(run_helper(line), 2);
  EXPECT_EQ(run_helper({}), 2);
  EXPECT_FALSE(fs::exists(args.log_path));
}

// Needs on one volume are added up; the first short volume is reported with
// its labels.
TEST_F(HelperRun, DiskSpaceIsCheckedPerVolumeForTheWorkspaceAndTheRollbackCopy) {
  // The extra file gives the install folder a size worth counting. The volume then has to hold a
  // copy of this folder on top of the installer's workspace.
  write_text(root() / "install/data.bin", std::string(1000, 'x'));
  args.install_kind = InstallKind::windows_nsis;
  const std::uint64_t install_size = measure_directory_size(root() / "install").value();
  // The workspace counts as twice the package, 2 * 27 = 54 bytes, and the rollback copy as the
  // measured size of the install folder. Both lie on one volume here, so they are added: a folder
  // of 1100 bytes, for example, would need 1154.
  const std::uint64_t need = 2 * kPackage.size() + install_size;
  auto log_file = HelperLog::open(args.log_path);
  ASSERT_TRUE(log_file);
  auto one_volume = [](std::uint64_t free) {
    // The two functions stand in for the disk: one answers the same free space for any path, the
    // other names the same volume for any path. That makes the helper add the needs up instead of
    // checking them separately.
    return DiskInfo{[free](const fs::path&) { return std::optional<std::uint64_t>(free); },
                    [](const fs::path&) { return std::string("vol"); }};
  };
  // The bound is tested from both sides. Exactly the needed space is enough, and one byte less is
  // a shortage.
  EXPECT_TRUE(check_disk_space(args, kPackage.size(), *log_file, one_volume(need)));
  EXPECT_EQ(check_disk_space(args, kPackage.size(), *log_file, one_volume(need - 1)),
            HelperStep(std::unexpected(HelperExitStatus::InsufficientSpace)));
  EXPECT_NE(log().find(fmt::format("insufficient disk space at {}: required {} bytes, available {} bytes "
                                   "(installer workspace + Windows rollback backup)",
                                   (root() / "install").string(), need, need - 1)),
            std::string::npos)
      << log();
  // A kind without a rollback copy needs the workspace only; an unknown free space is no shortage.
  args.install_kind = InstallKind::macos_app_bundle;
  // This kind has no rollback copy, so 54 bytes are enough although the install folder is larger.
  // If the folder were counted here as well, the check would fail.
  EXPECT_TRUE(check_disk_space(args, kPackage.size(), *log_file, one_volume(2 * kPackage.size())));
  EXPECT_TRUE(check_disk_space(args, kPackage.size(), *log_file,
                               DiskInfo{[](const fs::path&) { return std::optional<std::uint64_t>(); },
                                        [](const fs::path&) { return std::string("vol"); }}));
  // The real disk has room for this small package.
  EXPECT_TRUE(check_disk_space(args, kPackage.size(), *log_file));
}

}  // namespace
}  // namespace zv::updater::helper

namespace zv::updater::helper {
namespace {

// state.json lies in the user's configuration folder: a pipe in its place is
// read at once as no state, as a damaged file is.
TEST(HelperState, APipeInPlaceOfTheStateIsNoStateAtOnce) {
  test_support::TempDir tmp{"helper-state"};
  HelperArgs args;
  args.state_path = tmp.path() / "state.json";
  args.current_version = "1.0.0";
  args.target_version = "1.1.0";
  ASSERT_EQ(::mkfifo(args.state_path.c_str(), 0600), 0);
  // The call runs under a watch that gives up when the read stays blocked on the pipe. An empty
  // outer result means that it hung, while a value is the state built in place of the unreadable
  // one.
  const auto state = test_support::unless_held_by_pipe(args.state_path, [&] { return load_helper_state(args); });
  ASSERT_TRUE(state.has_value()) << "the read still waited for the pipe after 20 s";
  // The replacement is an idle state that takes its versions from the command line, so the helper
  // can go on with a usable record.
  EXPECT_EQ(state->status, UpdateStatus::idle);
  EXPECT_EQ(state->current_version, "1.0.0");
  EXPECT_EQ(state->latest_version, std::optional<std::string>("1.1.0"));
}

TEST(HelperInstallerWait, GivesTheExitCodeOrEndsAndReapsAnInstallerThatRunsTooLong) {
  test_support::TempDir tmp{"installer-wait"};
  auto log = HelperLog::open(tmp.path() / "helper.log");
  ASSERT_TRUE(log);
  auto quick = platform::Process::spawn(platform::SpawnOptions{"/bin/sh", {"-c", "exit 3"}, true});
  ASSERT_TRUE(quick);
  // An exit code other than 0 is handed back as a value and not as an error. Waiting for the
  // installer went well, and what a 3 means is for the caller to decide.
  auto code = wait_for_installer_process(*quick, *log);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 3);

  auto hanging = platform::Process::spawn(platform::SpawnOptions{"/bin/sleep", {"30"}, true});
  ASSERT_TRUE(hanging);
  // The number is noted before the wait, because it is needed afterwards to look for a process
  // that should no longer exist.
  const pid_t pid = hanging->pid();
  auto timed_out = wait_for_installer_process(*hanging, *log, 300ms);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), HelperExitStatus::InstallerTimedOut);
  EXPECT_NE(read_text(tmp.path() / "helper.log").find("installer timed out before completion"), std::string::npos);
  // A process that was killed but not collected would still have its entry here. The absence shows
  // that the wait both ended the installer and collected it.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "ended and reaped before any rollback";
}

// A disk that fills up while the helper copies says that it is full: the
// private copy of the package in staging ends the run with InsufficientSpace
// (15) and the disk's own error in the log, leaving nothing in staging and
// the state as it was; the folder copy of a rollback answers the disk's error,
// which its callers turn into InsufficientSpace.
TEST_F(HelperRun, ADiskThatFillsUpWhileTheHelperCopiesSaysItIsFull) {
  const fs::path small = root() / "small";
  // The volume holds 64 KiB and the package has 256 KiB, so the copy fails with part of it already
  // written. That is the case in which a leftover piece could remain.
  const test_support::PrivateTmpfs full(small, 64 * 1024);
  if (!full.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << full.why_not();
  const std::string big(256 * 1024, 'p');
  write_text(package(), big);
  write_text(args.state_path, R"({"status":"installScheduled","currentVersion":"1.0.77","channel":"stable"})");
  const std::string state_before = read_text(args.state_path);
  args.mode = HelperMode::apply;
  args.install_kind = InstallKind::unknown;
  // The package was replaced, so its digest and size are taken again. With the old values the
  // helper would stop at the package checks and never begin to copy.
  args.asset_sha256 = core::sha256_file_hex(package()).value();
  args.asset_size = big.size();
  // Only the staging folder lies on the small volume. Package, log and state stay on the roomy
  // one, so the log can still take the error that is looked for below.
  args.ready_path = small / "staging/helper.marker";

  EXPECT_EQ(run_helper(build_helper_command(args)), static_cast<int>(HelperExitStatus::InsufficientSpace)) << log();
  EXPECT_NE(log().find("failed to take a private copy of the asset " + package().string() + " (" +
                       std::make_error_code(std::errc::no_space_on_device).message()),
            std::string::npos)
      << log();
  EXPECT_TRUE(fs::is_empty(small / "staging")) << "no ready marker and no part of the copy";
  // The application's record still says that an install is scheduled. Comparing the whole text
  // shows that the helper did not write to the state on this way out.
  EXPECT_EQ(read_text(args.state_path), state_before);

  write_text(root() / "install-folder/app.bin", big);
  auto copied = copy_folder_tree(root() / "install-folder", small / "backup");
  ASSERT_FALSE(copied);
  // The returned code is compared with the portable errc value, which matches by meaning, so it
  // does not matter which error category the code comes from.
  EXPECT_EQ(copied.error(), std::errc::no_space_on_device) << copied.error().message();
}

TEST(HelperFolderCopy, CopiesTheTreeButNotItselfNorThroughFolderLinks) {
  test_support::TempDir tmp{"folder-copy"};
  const fs::path src = tmp.path() / "App";
  write_text(src / "app.exe", "new");
  write_text(src / "res/deep/data.bin", "data");
  test_support::TempDir outside{"folder-copy-outside"};
  write_text(outside.path() / "secret", "s");
  // The link leads to a folder outside the source. Following it would copy files that do not
  // belong to the application, and a link back into its own tree could make the walk endless.
  fs::create_directory_symlink(outside.path(), src / "linked");
  // The destination lies inside the source and already holds a file. A walk that did not leave it
  // out would meet its own output and copy .rollback into .rollback again, one level deeper each
  // time.
  const fs::path inside = src / ".rollback";
  write_text(inside / "app.exe", "old copy");

  ASSERT_TRUE(copy_folder_tree(src, inside));
  EXPECT_EQ(read_text(inside / "app.exe"), "new") << "files are replaced";
  EXPECT_EQ(read_text(inside / "res/deep/data.bin"), "data");
  EXPECT_FALSE(fs::exists(inside / ".rollback")) << "the destination is not copied into itself";
  EXPECT_FALSE(fs::exists(inside / "linked/secret")) << "a folder link is not entered";

  // A source that does not exist is an error and not an empty copy. Otherwise a rollback copy
  // without any files could pass for a good one.
  auto missing = copy_folder_tree(tmp.path() / "none", tmp.path() / "out");
  EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace zv::updater::helper
