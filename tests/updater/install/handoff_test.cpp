/*
 * Exercises the install hand-off from the app to the update helper, mostly on real files in
 * temporary folders. Smaller tests cover file names, error actions, environment options, staging
 * of the helper and the check for an early failure. The InstallHandoffTest fixture saves a
 * downloaded state with its package; run() then claims the install task, hands off and checks that
 * the slot is free, and the tests compare the result with the state read back from disk. Helpers
 * and the watchdog are separate processes, so what they do after run() returns is awaited by
 * polling with eventually().
 */
#include "updater/install/handoff.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/digest.h"
#include "core/time.h"
#include "support/file_text.h"
#include "support/private_tmpfs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "updater/helper/report.h"
#include "updater/state/state_file.h"

namespace zv::updater::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_text;
using test_support::write_text;

// Calls done about every 20 ms until it holds or the limit passes, so done must tolerate repeated
// calls. The steady clock keeps a change of the wall clock from stretching or cutting the wait.
// The last call after the deadline catches a condition that became true during the final sleep.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

TEST(InstallHandoffNames, LogAndMarkerNamesCarryTheVersionTagAndTheStamp) {
  const core::Timestamp at = *core::parse_rfc3339("2025-01-02T03:04:05Z");
  struct Case {
    const char* version;
    const char* tag;
  };
  // Characters that do not fit a file name become one underscore apiece: the blank and the plus in
  // "1.2.0 beta+3" give "1.2.0_beta_3". The count goes by character and not by UTF-8 byte, so the
  // two Chinese characters, three bytes each, give "__" and not six underscores.
  const Case cases[] = {{"1.0.78", "1.0.78"}, {"1.2.0 beta+3", "1.2.0_beta_3"}, {"版本2", "__2"}, {"", "unknown"}};
  for (const Case& c : cases) EXPECT_EQ(version_file_tag(c.version), c.tag) << c.version;
  // The stamp is the UTC time without its separators, 2025-01-02T03:04:05Z becoming
  // 20250102T030405Z. Log and ready marker of one attempt share tag and stamp, which lets them be
  // matched by name.
  EXPECT_EQ(install_log_path("/u", "1.0.78", at), fs::path("/u/logs/install-1.0.78-20250102T030405Z.log"));
  EXPECT_EQ(helper_ready_path("/u", "1.0.78", at), fs::path("/u/staging/helper-ready-1.0.78-20250102T030405Z.marker"));
}

TEST(InstallHandoffNames, ErrorsPointToTheNextStep) {
  const std::pair<const char*, const char*> cases[] = {
      {"updateInstallAssetHashMismatch", "retryDownload"},    {"updateInstallAssetMissing", "retryDownload"},
      {"updateInstallHelperHandshakeFailed", "retryInstall"}, {"updateHelperNotFound", "retryInstall"},
      {"updatePlatformUnsupported", "useSupportedInstall"},   {"updatePortableManualOnly", "useSupportedInstall"},
  };
  for (const auto& [code, action] : cases) EXPECT_EQ(install_error_action(code), action) << code;
}

TEST(InstallHandoffOptions, TheEnvironmentChoosesModeAndHelper) {
  test_support::ScopedEnv env;
  struct Case {
    std::optional<std::string> mode;
    InstallMode expected;
  };
  // The value is trimmed but compared with its case, so " test\t" selects the test mode and "TEST"
  // does not. The word "watchdog", which the helper takes as a mode on its command line, cannot be
  // chosen here and falls back to apply like an unset variable.
  const Case cases[] = {{" test\t", InstallMode::test},
                        {"TEST", InstallMode::apply},
                        {"watchdog", InstallMode::apply},
                        {std::nullopt, InstallMode::apply}};
  for (const Case& c : cases) {
    env.set("ZINDLE_VELLIX_UPDATE_HELPER_MODE", c.mode);
    EXPECT_EQ(read_install_options().mode, c.expected) << c.mode.value_or("(unset)");
  }
  // A value of blanks counts as no override; otherwise the helper would be looked for at a path
  // made of spaces.
  env.set("ZINDLE_VELLIX_UPDATE_HELPER_PATH", "   ");
  EXPECT_FALSE(read_install_options().helper_path_override);
  env.set("ZINDLE_VELLIX_UPDATE_HELPER_PATH", " /opt/helper ");
  EXPECT_EQ(read_install_options().helper_path_override, fs::path("/opt/helper"));  // the test seams
}

TEST(InstallHelperStaging, AnInstallerCopyTakesTheLibrariesBesideIt) {
  test_support::TempDir dir("staging");
  const fs::path app = dir.path() / "App" / "app.exe";
  // Each file holds its own relative path as its text, so the content of a copy tells which file
  // it came from. The extension must be .dll in either case: "x.dll2" and "readme" are there to be
  // left behind.
  for (const char* f : {"App/app.exe", "App/webview.dll", "App/WEBVIEW2.DLL", "App/x.dll2", "App/readme"}) {
    write_text(dir.path() / f, f);
  }
  state::InstallContext c;
  c.install_kind = InstallKind::windows_nsis;
  c.executable = app;
  EXPECT_EQ(*resolve_install_target(c), app);
  // Without an override the helper is the installed executable itself, as the content check
  // further down shows.
  auto helper = locate_update_helper(std::nullopt, c);
  ASSERT_TRUE(helper);
  auto staged = stage_update_helper(dir.path() / "updates", c, *helper);
  ASSERT_TRUE(staged) << core::to_debug_string(staged.error());
  EXPECT_EQ(staged->filename(), "zindle-update-helper.exe");
  EXPECT_TRUE(staged->parent_path().filename().string().starts_with("embedded-update-helper-"));
  EXPECT_EQ(staged->parent_path().extension(), ".dir");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(staged->parent_path())) files.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison. The
  // sort goes by byte value, which puts the upper-case "WEBVIEW2.DLL" before "webview.dll".
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"WEBVIEW2.DLL", "webview.dll", "zindle-update-helper.exe"}));
  EXPECT_EQ(read_text(*staged), "App/app.exe");

  // An override that does not exist is an error. It does not fall back to the executable in the
  // context, although that one is present.
  auto missing = locate_update_helper(dir.path() / "nope", c);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "updateHelperNotFound");
  EXPECT_EQ(missing.error().details.at("helperPath"), (dir.path() / "nope").string());
}

// A staging folder that fills up while the helper is copied says that the
// disk is full, in the words the user reads.
TEST(InstallHelperStaging, AStagingFolderThatFillsUpSaysTheDiskIsFull) {
  test_support::TempDir dir("staging-full");
  // The tmpfs holds 64 KiB and the helper below has 256 KiB, so the copy must run out of space. It
  // is declared after dir and therefore destroyed before the folder it lies in.
  const test_support::PrivateTmpfs full(dir.path() / "updates/staging", 64 * 1024);
  if (!full.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << full.why_not();
  const fs::path app = dir.path() / "App" / "app.exe";
  // The source lies outside the small tmpfs, so this write succeeds and the staging copy is the
  // step that fails.
  write_text(app, std::string(256 * 1024, 'x'));
  state::InstallContext c;
  c.install_kind = InstallKind::windows_nsis;
  c.executable = app;
  auto staged = stage_update_helper(dir.path() / "updates", c, app);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().code, "updateInstallSpawnFailed");
  // The expected text is put together with the helper's own io_error_text, so this checks the
  // prefix and the error kind while the wording for a full disk stays defined in one place.
  EXPECT_EQ(staged.error().message,
            "准备更新安装助手失败：" + helper::io_error_text(std::make_error_code(std::errc::no_space_on_device)));
}

TEST(InstallHelperStaging, BundleCandidatesAreListedOnce) {
  state::InstallContext c;
  c.install_kind = InstallKind::macos_app_bundle;
  c.install_location = "/Applications/App.app";
  c.executable = "/Applications/App.app/Contents/MacOS/App";
  // The install location and the bundle around the executable are both /Applications/App.app,
  // which must appear once. The second entry is the same bundle name under the Applications folder
  // of the given home.
  EXPECT_EQ(app_bundle_candidates(c, fs::path("/Users/a")),
            (std::vector<fs::path>{"/Applications/App.app", "/Users/a/Applications/App.app"}));
}

// The hand-off against a real updates folder, with the real executable in
// helper mode or with stand-in helpers.
class InstallHandoffTest : public ::testing::Test {
 protected:
  // Clears both helper variables first, so that values inherited from the shell cannot change
  // which helper runs or how. What it saves is an installable state: status downloaded, 1.1.0 over
  // the running 1.0.0, and a package that matches its record. Tests that need a refusal spoil one
  // part of it.
  void SetUp() override {
    env_.set("ZINDLE_VELLIX_UPDATE_HELPER_PATH", std::nullopt);
    env_.set("ZINDLE_VELLIX_UPDATE_HELPER_MODE", std::nullopt);
    package_ = dir_.path() / "updates" / "downloads" / "1.1.0" / "app-setup.exe";
    write_text(package_, "installer bytes");
    handoff_.updates_dir = dir_.path() / "updates";
    handoff_.running_version = "1.0.0";
    handoff_.context.os = UpdateOs::windows;
    handoff_.context.arch = UpdateArch::x86_64;
    handoff_.context.install_kind = InstallKind::windows_nsis;
    // The context describes a Windows install, but the executable is the app built for this
    // machine, so the helper staged when no override is set is a program that can run here.
    handoff_.context.executable = fs::path(ZV_TEST_BINARY_DIR) / "src/zindle-vellix";
    state_.status = UpdateStatus::downloaded;
    state_.current_version = "1.0.0";
    state_.latest_version = "1.1.0";
    state_.asset_name = "app-setup.exe";
    state_.asset_path = package_.string();
    // Digest and size are taken from the file written above, so the package has to be written
    // before these lines. A test that changes the bytes later must update both.
    state_.asset_sha256 = *core::sha256_file_hex(package_);
    state_.asset_size = fs::file_size(package_);
    ASSERT_TRUE(state::save_update_state(handoff_.updates_dir, state_));
  }
  // Moves the claim into the hand-off, which holds the task from then on. Because the slot is
  // checked to be free afterwards, a test can call run() several times in a loop.
  core::Result<InstallReport> run() {
    auto claim = updater_.begin_update_task(state::UpdateTaskKind::install);
    EXPECT_TRUE(claim);
    auto r = run_install_handoff(handoff_, std::move(*claim));
    EXPECT_EQ(updater_.task_slot().kind, state::UpdateTaskSlot::kFree);  // released whatever the outcome
    return r;
  }
  // Reads the file on disk and not updater_ or state_, so the tests see what the hand-off really
  // saved.
  UpdateStateDto stored() const { return *state::load_update_state_as_stored(handoff_.updates_dir, "1.0.0"); }
  // The file needs the execute permission to be started as a program; /bin/sh then runs the body.
  fs::path script(const char* name, const std::string& body) {
    const fs::path p = dir_.path() / name;
    write_text(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  // Must stay the first member: updater_ is built from its path, and members are destroyed in
  // reverse order, so the folder outlives the updater.
  test_support::TempDir dir_{"handoff"};
  test_support::ScopedEnv env_;
  state::UpdaterState updater_{dir_.path() / "updates", "1.0.0"};
  InstallHandoff handoff_;
  UpdateStateDto state_;
  fs::path package_;
};

// The refusal never advises retrying the install, which would meet the same
// state again: a package without a digest (a mirror-only download) can only
// be replaced by one from a source that publishes a digest.
TEST_F(InstallHandoffTest, AStateWithoutACheckablePackageIsNotHandedOff) {
  struct Case {
    const char* name;
    UpdateStatus status;
    bool sha256;
    bool path;
    const char* action;
  };
  const Case cases[] = {{"available", UpdateStatus::available, true, true, "retryDownload"},
                        {"installing", UpdateStatus::installing, true, true, "retryDownload"},
                        {"no package", UpdateStatus::failed, true, false, "retryDownload"},
                        {"no SHA-256", UpdateStatus::downloaded, false, true, "configureUpdateSource"},
                        {"no SHA-256, refused before", UpdateStatus::failed, false, true, "configureUpdateSource"}};
  for (const Case& c : cases) {
    // Starts from the intact state again, because the previous round left the stored status at
    // failed.
    UpdateStateDto s = state_;
    s.status = c.status;
    if (!c.sha256) s.asset_sha256 = std::nullopt;
    if (!c.path) s.asset_path = std::nullopt;
    ASSERT_TRUE(state::save_update_state(handoff_.updates_dir, s));
    auto r = run();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, "updateInstallNotReady") << c.name;
    const UpdateStateDto after = stored();
    EXPECT_EQ(after.status, UpdateStatus::failed) << c.name;
    EXPECT_EQ(after.last_error, state::new_update_error("updateInstallNotReady", "当前没有可安装的更新包", c.action))
        << c.name;
    EXPECT_FALSE(fs::exists(handoff_.updates_dir / "staging")) << c.name << ": nothing staged";
  }
}

// A package of the running version or an older one (left downloaded, or kept
// by a later failed check) is never handed to the helper.
TEST_F(InstallHandoffTest, APackageThatIsNotNewerThanTheRunningVersionIsNotHandedOff) {
  struct Case {
    const char* latest;
    UpdateStatus status;
  };
  // The refusal comes from the version, whatever the status: 0.9.0 is older, 1.0.0 is equal, and
  // 1.0.0-rc.1 is a pre-release, which sorts before 1.0.0.
  const Case cases[] = {{"0.9.0", UpdateStatus::downloaded},
                        {"0.9.0", UpdateStatus::failed},
                        {"1.0.0", UpdateStatus::install_scheduled},
                        {"1.0.0-rc.1", UpdateStatus::downloaded}};
  for (const Case& c : cases) {
    UpdateStateDto s = state_;
    s.status = c.status;
    s.latest_version = c.latest;
    ASSERT_TRUE(state::save_update_state(handoff_.updates_dir, s));
    auto r = run();
    ASSERT_FALSE(r) << c.latest;
    EXPECT_EQ(r.error().code, "updateInstallNotReady") << c.latest;
    const UpdateStateDto after = stored();
    EXPECT_EQ(after.status, UpdateStatus::failed) << c.latest;
    EXPECT_EQ(after.install_log_path, std::nullopt) << c.latest << ": no helper was started";
    ASSERT_TRUE(after.last_error) << c.latest;
    EXPECT_EQ(after.last_error->action, "retry") << c.latest << ": a new check, not the same install again";
    EXPECT_FALSE(fs::exists(handoff_.updates_dir / "staging")) << c.latest << ": nothing staged";
  }
}

TEST_F(InstallHandoffTest, ATestHandOffRunsTheRealHelperAndTheWatchdogLeavesTheStateAlone) {
  env_.set("ZINDLE_VELLIX_UPDATE_HELPER_MODE", "test");
  auto r = run();
  ASSERT_TRUE(r) << core::to_debug_string(r.error());
  // A test run installs nothing, so the status stays at downloaded, while mode, log path and start
  // time are recorded all the same.
  EXPECT_EQ(r->status, UpdateStatus::downloaded);
  EXPECT_EQ(r->mode, InstallMode::test);
  const fs::path log(r->log_path);
  EXPECT_EQ(log.parent_path(), handoff_.updates_dir / "logs");
  UpdateStateDto s = stored();
  EXPECT_EQ(s.status, UpdateStatus::downloaded);
  EXPECT_EQ(s.install_mode, InstallMode::test);
  EXPECT_EQ(s.install_log_path, r->log_path);
  EXPECT_TRUE(s.install_started_at);
  // The watchdog finds the test run completed: it records nothing and starts nothing.
  ASSERT_TRUE(eventually([&] {
    return read_text(log).find("update helper completed; watchdog marker found") != std::string::npos;
  })) << read_text(log);
  EXPECT_NE(read_text(log).find("validated test request from 1.0.0 to 1.1.0"), std::string::npos);
  EXPECT_EQ(read_text(log).find("persisting failure"), std::string::npos);
  // Read anew, since the copy in s was taken before the watchdog was known to be done.
  EXPECT_EQ(stored().status, UpdateStatus::downloaded);
}

TEST_F(InstallHandoffTest, AHelperThatFailsTheHandshakeIsReportedAndRecorded) {
  struct Case {
    const char* name;
    std::string body;
    const char* message;
    const char* detail;
  };
  const Case cases[] = {
      {"rejects its arguments", "exit 2\n", "更新安装助手在握手前退出，状态码：Some(2)", "helperPath"},
      {"never signals", "echo $$ > \"$0.pid\"\nexec sleep 60\n", "等待更新安装助手就绪超时", "readyPath"},
  };
  // Keeps the wait for the silent helper short; the other helper exits by itself.
  handoff_.timing.limit = 400ms;
  // The state is not saved again between the rounds. The second one starts from the failed status
  // the first left behind, which shows that a failed hand-off with an intact package can be tried
  // again.
  for (const Case& c : cases) {
    const fs::path helper = script(c.name[0] == 'r' ? "exit-2" : "silent", c.body);
    env_.set("ZINDLE_VELLIX_UPDATE_HELPER_PATH", helper.string());
    auto r = run();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, "updateInstallHelperHandshakeFailed") << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    EXPECT_TRUE(r.error().details.contains(c.detail)) << c.name;
    const UpdateStateDto s = stored();
    EXPECT_EQ(s.status, UpdateStatus::failed) << c.name;
    EXPECT_EQ(s.install_mode, InstallMode::apply) << c.name;
    ASSERT_TRUE(s.last_error) << c.name;
    EXPECT_EQ(s.last_error->code, "updateInstallHelperHandshakeFailed") << c.name;
  }
  // The silent helper was ended at the limit (its staged copy wrote its pid).
  fs::path pid_file;
  // The script writes its pid beside itself as "$0.pid", and the name of the folder it was staged
  // in is not known here, so the search goes through the subfolders.
  for (const auto& e : fs::recursive_directory_iterator(handoff_.updates_dir / "staging")) {
    if (e.path().extension() == ".pid") pid_file = e.path();
  }
  ASSERT_FALSE(pid_file.empty());
  const pid_t pid = std::stoi(read_text(pid_file));
  // Signal 0 delivers nothing and merely asks whether the process exists. An ended child that has
  // not been reaped still counts as existing, so this holds once the helper is both ended and
  // collected.
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }, 10s));
}

// The script picks --mode and --ready-path from its arguments. As the watchdog it leaves "<ready
// path>.watchdog". Otherwise it looks for the completion marker, whose name is the ready path with
// ".marker" replaced by ".done", and exits with 9 if an old one is still there, which would fail
// the handshake.
TEST_F(InstallHandoffTest, OldMarkersAreClearedAndTheWatchdogStartsAfterTheReadyMarker) {
  // A helper that writes its ready marker and ends; the watchdog copy notes its own mode.
  const fs::path helper = script("ready", R"(mode=""; ready=""
while [ $# -gt 0 ]; do case "$1" in --mode) mode="$2";; --ready-path) ready="$2";; esac; shift; done
if [ "$mode" = watchdog ]; then echo watchdog > "$ready.watchdog"; exit 0; fi
if [ -e "${ready%.marker}.done" ]; then exit 9; fi
echo ready > "$ready"
)");
  env_.set("ZINDLE_VELLIX_UPDATE_HELPER_PATH", helper.string());
  env_.set("ZINDLE_VELLIX_UPDATE_HELPER_MODE", "test");
  // A completion marker of an earlier attempt at every name this minute could give.
  const core::Timestamp now = core::now_utc();
  // The hand-off takes its own time stamp, in whole seconds, so the markers cover now and the two
  // seconds after it.
  for (int s = 0; s < 3; ++s) {
    write_text(
        helper::completion_marker_path(helper_ready_path(handoff_.updates_dir, "1.1.0", now + std::chrono::seconds(s))),
        "completed");
  }
  auto r = run();
  ASSERT_TRUE(r) << core::to_debug_string(r.error());
  bool watched = false;
  ASSERT_TRUE(eventually([&] {
    // The ready marker lies directly in the staging folder and the watchdog's note beside it, so
    // no search of subfolders is needed.
    for (const auto& e : fs::directory_iterator(handoff_.updates_dir / "staging")) {
      if (e.path().extension() == ".watchdog") watched = true;
    }
    return watched;
  }));
}

TEST(InstallHandoffEarlyFailure, OnlyAFailureOfThisHandOffCounts) {
  test_support::TempDir dir("early");
  UpdateStateDto s;
  s.status = UpdateStatus::failed;
  s.current_version = "1.0.0";
  s.install_log_path = "/u/logs/install-a.log";
  s.last_error = state::new_update_error("updateInstallAssetHashMismatch", "更新包哈希校验失败", "retryDownload");
  ASSERT_TRUE(state::save_update_state(dir.path(), s));
  // The log path identifies the attempt. The stored failure names install-a.log, so it counts for
  // that path, and the same record asked about with install-b.log below is no failure.
  auto mine = check_helper_early_failure(dir.path(), "1.0.0", "/u/logs/install-a.log");
  ASSERT_FALSE(mine);
  EXPECT_EQ(mine.error().code, "updateInstallAssetHashMismatch");
  // The stored error has code, message, recoverable flag and action but no details, so none can
  // come back.
  EXPECT_TRUE(mine.error().details.empty());
  EXPECT_TRUE(check_helper_early_failure(dir.path(), "1.0.0", "/u/logs/install-b.log"));
}

}  // namespace
}  // namespace zv::updater::install
