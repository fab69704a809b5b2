/*
 * Runs the updater commands against a temporary updates directory, an in-memory credential store
 * and canned release feeds, and checks three things together: the returned result, the events sent
 * to the windows and the state left behind. Work that would go to a pool runs inline, so a command
 * has finished and its events are recorded in order by the time it returns. The commands share one
 * task slot in the updater state, and the tests check that it is held during the work and free
 * afterwards. The install tests add windows that answer a save request and a shell script that
 * plays the helper.
 */
#include "updater/commands.h"

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/digest.h"
#include "support/file_text.h"
#include "support/memory_credential_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "updater/state/state_file.h"

namespace zv::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives the context without an executable path; the install fixture adds one.
state::InstallContext windows_installer() {
  state::InstallContext c;
  c.os = UpdateOs::windows;
  c.arch = UpdateArch::x86_64;
  c.install_kind = InstallKind::windows_nsis;
  return c;
}

// A candidate that only GitHub can deliver. The version must parse, as the result is dereferenced
// unchecked.
check::UpdateCandidate offered(const char* version) {
  check::UpdateCandidate c;
  c.version_text = version;
  c.version = *parse_version(version);
  c.asset_name = "setup.exe";
  c.github_url = "https://github.example/setup.exe";
  c.asset_url = c.github_url;
  c.github_available = true;
  return c;
}

class UpdateCommandsTest : public ::testing::Test {
 protected:
  // Clears the variables that could turn updates offline or point them at manifest files, then
  // stores a key with a space on either side. The feeds expect it as cdk-7, so each check also
  // shows that the key is trimmed on its way out of the store.
  void SetUp() override {
    for (const char* v : {"ZINDLE_VELLIX_UPDATE_OFFLINE", "ZINDLE_VELLIX_UPDATE_GITHUB_MANIFEST_PATH",
                          "ZINDLE_VELLIX_UPDATE_MIRROR_MANIFEST_PATH"}) {
      env_.set(v, std::nullopt);
    }
    ASSERT_TRUE(store_.write_secret("zindle-vellix", "mirrorchyan-cdk", " cdk-7 "));
  }

  // Joins the event name and its JSON with one space. Event names contain no space, which is what
  // lets event_names() cut at the first one.
  EmitEvent recorder() {
    return [this](std::string_view event, const json::Value& payload) {
      events_.push_back(std::string(event) + " " + json::to_string(payload));
    };
  }
  // Runs the work on the calling thread and reports success, so no test has to wait for a result.
  static core::Status inline_pool(const std::function<void()>& work) {
    work();
    return {};
  }
  // Both lambdas copy the canned outcome, so one set of feeds can be used for several checks. They
  // also capture the fixture, so they must not outlive it.
  check::ReleaseFeeds feeds(check::ProviderOutcome github, check::ProviderOutcome mirror) {
    check::ReleaseFeeds f;
    f.github = [this, github](const check::UpdateCheckContext&, const check::GithubSourceConfig&, std::uint64_t) {
      // The slot is held while the sources are asked.
      EXPECT_EQ(state_.task_slot().kind, 0);
      return github;
    };
    f.mirror = [this, mirror](const check::UpdateCheckContext&, const check::MirrorSourceConfig& cfg, std::uint64_t) {
      EXPECT_EQ(cfg.mirror_chyan_cdk, "cdk-7");
      return mirror;
    };
    return f;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const std::string& e : events_) out.push_back(e.substr(0, e.find(' ')));
    return out;
  }
  // Writes the file directly and bypasses the save command. The text may name just the settings a
  // test cares about.
  void settings(std::string_view json_text) {
    test_support::write_text(dir_.path() / "updates" / "settings.json", json_text);
  }

  // Declared before state_, whose initializer reads the path; members are built in declaration
  // order, so moving it below would use an unbuilt directory.
  test_support::TempDir dir_{"update-commands"};
  test_support::ScopedEnv env_;
  test_support::MemoryCredentialStore store_;
  state::UpdaterState state_{dir_.path() / "updates", "1.0.0", windows_installer()};
  std::vector<std::string> events_;
};

TEST_F(UpdateCommandsTest, AManualCheckAnnouncesCheckingThenChecked) {
  auto result =
      update_check(state_, &store_, recorder(), inline_pool, true, feeds(offered("1.5.0"), check::NothingNewer{}));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, UpdateCheckStatus::not_available) << "the mirror, asked first, settles it";
  // The same two answers are now asked for in the other order, so GitHub's 1.5.0 is seen first and
  // beats the running 1.0.0.
  settings(R"({"checkSourcePreference":"githubFirst"})");
  // The first check left events of its own, which would spoil the exact list compared below.
  events_.clear();
  result = update_check(state_, &store_, recorder(), inline_pool, true, feeds(offered("1.5.0"), check::NothingNewer{}));
  ASSERT_TRUE(result) << core::to_debug_string(result.error());
  EXPECT_EQ(result->status, UpdateCheckStatus::available);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"update://checking", "update://checked"}));
  EXPECT_NE(events_[0].find(R"("status":"checking")"), std::string::npos);
  EXPECT_NE(events_[0].find(R"("installKind":"windowsNsis")"), std::string::npos) << "the running copy's kind";
  EXPECT_NE(events_[1].find(R"("status":"available")"), std::string::npos);
  EXPECT_EQ(state_.task_slot().kind, state::UpdateTaskSlot::kFree);
}

TEST_F(UpdateCommandsTest, OnlyAFailedManualCheckAnnouncesTheStoredError) {
  // GitHub is not configured and the mirror rejects the key. In both rounds the caller gets the
  // mirror's error, which tells the user more than the missing configuration. The checked event is
  // sent even when the check fails; the manual round adds an error event after it.
  for (bool manual : {false, true}) {
    events_.clear();
    auto result = update_check(state_, &store_, recorder(), inline_pool, manual,
                               feeds(check::provider_not_configured_error(check::kGithubProvider),
                                     core::new_app_error("updateMirrorChyanCdkInvalid", "CDK 无效")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "updateMirrorChyanCdkInvalid");
    if (manual) {
      ASSERT_EQ(event_names(), (std::vector<std::string>{"update://checking", "update://checked", "update://error"}));
      EXPECT_EQ(events_[2],
                R"(update://error {"code":"updateMirrorChyanCdkInvalid","message":"CDK 无效","recoverable":true,)"
                R"("action":"checkCdk"})");
    } else {
      EXPECT_EQ(event_names(), (std::vector<std::string>{"update://checking", "update://checked"}));
    }
  }
}

TEST_F(UpdateCommandsTest, AStoredErrorOfAnotherCodeIsNotAnnounced) {
  // Puts an unrelated failure into the state file, then hands the task a lock time-out. The error
  // event must describe the time-out, since announcing whatever is stored would blame the wrong
  // problem.
  UpdateStateDto s = state::fresh_update_state("1.0.0");
  s.status = UpdateStatus::failed;
  s.last_error = state::new_update_error("updateStateCorrupted", "更新状态文件已损坏，已重置为空闲状态", "retry");
  ASSERT_TRUE(state::save_update_state(state_.updates_dir(), s));
  auto outcome =
      run_update_check_task(state_, recorder(), true,
                            std::unexpected(core::new_app_error("updateStateLockTimeout", "等待更新状态文件锁超时")));
  ASSERT_FALSE(outcome);
  // There is no checking event here, because the test enters at the task itself and not through
  // update_check.
  ASSERT_EQ(event_names(), (std::vector<std::string>{"update://checked", "update://error"}));
  EXPECT_EQ(events_[1], R"(update://error {"code":"updateStateLockTimeout","message":"等待更新状态文件锁超时",)"
                        R"("recoverable":true,"action":"retry"})");
}

TEST_F(UpdateCommandsTest, ABusySlotRefusesTheCheckWithoutEvents) {
  // The returned object keeps the slot taken for as long as it lives, so it must stay in a named
  // variable until the end of the test.
  auto download = state_.begin_update_task(state::UpdateTaskKind::download);
  ASSERT_TRUE(download);
  auto result =
      update_check(state_, &store_, recorder(), inline_pool, true, feeds(check::NothingNewer{}, check::NothingNewer{}));
  ASSERT_FALSE(result);
  // The refusal comes before the checking event, so windows never show a check that did not start.
  EXPECT_EQ(result.error().code, "updateAlreadyRunning");
  EXPECT_TRUE(events_.empty());
  // The automatic check skips silently while the slot is taken.
  EXPECT_TRUE(run_auto_update_check(&state_, &store_, recorder(), core::now_utc(),
                                    feeds(check::NothingNewer{}, check::NothingNewer{})));
  EXPECT_TRUE(events_.empty());
}

TEST_F(UpdateCommandsTest, TheAutomaticCheckRunsOnceItsIntervalHasPassed) {
  // Lies 100 hours back in real time so that two clocks can be told apart: the time passed in,
  // which decides whether a check is due, and the real time, which is what gets recorded.
  const core::Timestamp last = core::now_utc() - 100h;
  state::StoredUpdateSettings stored;
  stored.check_interval_hours = 24;
  stored.last_auto_check_at = last;
  ASSERT_TRUE(core::write_json_atomic(state::settings_file_path(state_.updates_dir()), stored));
  const check::ReleaseFeeds none = feeds(check::NothingNewer{}, check::NothingNewer{});

  // Both sides of the limit are tried with an interval of 24 hours: 23:59:59 after the last check
  // does nothing, exactly 24 hours runs it. A skipped check still returns success.
  ASSERT_TRUE(run_auto_update_check(&state_, &store_, recorder(), last + 24h - 1s, none));
  EXPECT_TRUE(events_.empty()) << "one second short of the interval";
  ASSERT_TRUE(run_auto_update_check(&state_, &store_, recorder(), last - 1h, none));
  EXPECT_TRUE(events_.empty()) << "a last check in the future";
  ASSERT_TRUE(run_auto_update_check(&state_, &store_, recorder(), last + 24h, none));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"update://checking", "update://checked"}));
  auto stamped = state::load_update_settings_file(state_.updates_dir())->last_auto_check_at;
  ASSERT_TRUE(stamped);
  // The check was told it was last + 24h, yet the stamp must lie beyond last + 99h, so it was
  // taken from the real clock during the check.
  EXPECT_GT(*stamped, last + 99h) << "the check records its own time";

  events_.clear();
  settings(R"({"autoCheck":false})");
  // A thousand hours is far past any interval used here, so only the autoCheck setting can be
  // holding the check back.
  ASSERT_TRUE(run_auto_update_check(&state_, &store_, recorder(), core::now_utc() + 1000h, none));
  EXPECT_TRUE(events_.empty());
  fs::remove(state::settings_file_path(state_.updates_dir()));
  // With 0 raised to 1 hour, a last check at 08:00 is not due at 08:59 and is due at 09:00. Taken
  // literally, 0 would make every tick run a check.
  settings(R"({"checkIntervalHours":0,"lastAutoCheckAt":"2025-03-01T08:00:00Z"})");
  const core::Timestamp march = *core::parse_rfc3339("2025-03-01T08:00:00Z");
  ASSERT_TRUE(run_auto_update_check(&state_, &store_, recorder(), march + 59min, none));
  EXPECT_TRUE(events_.empty()) << "an interval of 0 hours counts as 1";
  ASSERT_TRUE(run_auto_update_check(&state_, &store_, recorder(), march + 1h, none));
  EXPECT_FALSE(events_.empty());
  // A missing updater state is treated as nothing to do, not as an error.
  EXPECT_EQ(run_auto_update_check(nullptr, &store_, recorder(), march, none), core::Status{});
}

TEST_F(UpdateCommandsTest, AFailedAutomaticCheckIsReportedByTheThread) {
  std::vector<std::string> lines;
  auto_update_check_tick(&state_, &store_, recorder(), core::now_utc(),
                         feeds(check::provider_not_configured_error(check::kGithubProvider),
                               core::new_app_error("updateMirrorChyanApi", "Mirror酱 接口错误")),
                         [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{"failed to run automatic update check: updateMirrorChyanApi: Mirror酱 接口错误"}));
  ASSERT_EQ(event_names(),
            (std::vector<std::string>{"update://checking", "update://checked", "update://auto-check-error"}));
  EXPECT_EQ(events_[2], R"(update://auto-check-error {"code":"updateMirrorChyanApi","message":"Mirror酱 接口错误",)"
                        R"("recoverable":true,"action":"retry"})");
  EXPECT_EQ(state::load_update_state_locked(state_.updates_dir(), "1.0.0")->status, UpdateStatus::failed);
}

TEST_F(UpdateCommandsTest, PrepareReportsAndSettingsSaves) {
  // Opens a save round for three windows; the returned id ties each report to it.
  const std::string id = state_.begin_install_prepare({"main", "notepad-1", "tile-1"});
  update_install_prepare_report(state_, id, "main", InstallPrepareReportStatus::ready, "ignored");
  update_install_prepare_report(state_, id, "notepad-1", InstallPrepareReportStatus::failed, "");
  // The poll reports the failure although tile-1 has not answered, so one failed window ends the
  // round without waiting for the rest. std::get would throw if the round were still pending.
  auto outcome = std::get<state::InstallPrepareFailed>(state_.poll_install_prepare(id));
  EXPECT_EQ(outcome.window_label, "notepad-1");
  // An empty message is kept as given. Only a report with no message at all gets the default text,
  // which the second half of the test shows.
  EXPECT_EQ(outcome.message, "");
  // A later report from the same window replaces the earlier one. Without that, notepad-1 would
  // still be the failure found by the next poll.
  update_install_prepare_report(state_, id, "notepad-1", InstallPrepareReportStatus::ready, std::nullopt);
  update_install_prepare_report(state_, id, "tile-1", InstallPrepareReportStatus::failed, std::nullopt);
  outcome = std::get<state::InstallPrepareFailed>(state_.poll_install_prepare(id));
  EXPECT_EQ(outcome.message, "窗口未能完成安装前保存");

  // A copy installed through the store has its updates managed there, so the save is refused
  // before a settings file is written.
  state::InstallContext store_copy = windows_installer();
  store_copy.install_kind = InstallKind::windows_msix;
  state::UpdaterState managed(dir_.path() / "store-updates", "1.0.0", store_copy);
  auto refused = update_settings_save(managed, &store_, state::UpdateSettingsDto{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "updateStoreManagedManualOnly");
  EXPECT_FALSE(fs::exists(dir_.path() / "store-updates" / "settings.json"));
  auto saved = update_settings_save(state_, &store_, state::UpdateSettingsDto{});
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->has_mirror_chyan_cdk);
  // Counts the trimmed key cdk-7, 5 characters, and not the stored 7 with their spaces. Only the
  // length and the presence of the key are checked in the reply.
  EXPECT_EQ(saved->mirror_chyan_cdk_length, 5u);
}

TEST_F(UpdateCommandsTest, TheDownloadCommandChecksItsSourceFirstThenAnnouncesTheOutcome) {
  {
    // Takes the slot for this block only. The refusal must name the invalid source and not the
    // busy slot, and leaving the block frees the slot for the download that follows.
    auto check = state_.begin_update_task(state::UpdateTaskKind::check);
    ASSERT_TRUE(check);
    // Source names are case-sensitive, so GitHub is refused, while " github " further down is
    // accepted after trimming.
    auto refused = update_download(state_, &store_, recorder(), inline_pool, std::string("GitHub"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "updateDownloadSourceInvalid") << "the argument is checked before the slot";
    EXPECT_EQ(refused.error().details.at("source"), "GitHub");
    EXPECT_TRUE(events_.empty());
  }
  std::optional<download::DownloadJob> seen;
  auto failed = update_download(state_, &store_, recorder(), inline_pool, std::string(" github "),
                                [&](download::DownloadJob& job) {
                                  EXPECT_EQ(state_.task_slot().kind, 1) << "a download holds the slot";
                                  // Copies the job, because the reference is only good during the
                                  // callback and the checks come after the command has returned.
                                  seen = job;
                                });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "updateDownloadNotReady");  // nothing was found by a check
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->source, UpdateSource::github);
  EXPECT_EQ(seen->mirror_cdk, "cdk-7");
  // The refused call sent nothing, so this single event belongs to the second call.
  EXPECT_EQ(event_names(), std::vector<std::string>{"update://error"});
  EXPECT_NE(events_[0].find(R"("code":"updateDownloadNotReady")"), std::string::npos) << events_[0];
  EXPECT_NE(events_[0].find(R"("action":"retry")"), std::string::npos)
      << events_[0] << ": a check, not the same download";
  EXPECT_EQ(state_.task_slot().kind, state::UpdateTaskSlot::kFree);
}

// The install command with its pre-install save request and a stand-in helper.
class UpdateInstallCommandTest : public UpdateCommandsTest {
 protected:
  // Builds a second updater state over the same updates directory, this time with an executable
  // that exists on disk. It is emplaced here and not initialized as a member because the file has
  // to be written first. The install tests use updater_ and leave the base state_ alone.
  void SetUp() override {
    UpdateCommandsTest::SetUp();
    env_.set("ZINDLE_VELLIX_UPDATE_HELPER_MODE", std::nullopt);
    const fs::path app = dir_.path() / "App" / "app.exe";
    test_support::write_text(app, "app");
    state::InstallContext c = windows_installer();
    c.executable = app;
    updater_.emplace(dir_.path() / "updates", "1.0.0", c);
    const fs::path helper = dir_.path() / "helper";
    // Picks the mode and the ready path out of the arguments and writes the ready file at once,
    // except in watchdog mode, where it just exits.
    test_support::write_text(helper, R"(#!/bin/sh
mode=""; ready=""
while [ $# -gt 0 ]; do case "$1" in --mode) mode="$2";; --ready-path) ready="$2";; esac; shift; done
[ "$mode" = watchdog ] || echo ready > "$ready"
)");
    // A freshly written file is not executable, and the script could not be started without this.
    fs::permissions(helper, fs::perms::owner_all);
    env_.set("ZINDLE_VELLIX_UPDATE_HELPER_PATH", helper.string());
  }
  // Leaves a finished download of 1.1.0 behind. Hash and size are taken from the file just
  // written, so state and package agree.
  void downloaded() {
    const fs::path package = dir_.path() / "updates/downloads/1.1.0/app-setup.exe";
    test_support::write_text(package, "installer");
    UpdateStateDto s;
    s.status = UpdateStatus::downloaded;
    s.current_version = "1.0.0";
    s.latest_version = "1.1.0";
    s.asset_path = package.string();
    s.asset_sha256 = *core::sha256_file_hex(package);
    s.asset_size = fs::file_size(package);
    ASSERT_TRUE(state::save_update_state(updater_->updates_dir(), s));
  }
  // Windows that answer the save request as `answers` says (none: no answer).
  PrepareWindows windows(std::map<std::string, std::optional<std::string>> answers) {
    PrepareWindows w;
    // The map hands the labels out in sorted order, so main comes before tile-1. Once a request
    // has been sent, one more window appears, as if the user had opened it during the save.
    w.labels = [this, answers] {
      std::vector<std::string> out;
      for (const auto& [label, _] : answers) out.push_back(label);
      if (asked_ > 0) out.push_back("opened-later");
      return out;
    };
    // Answers from inside the send call, so the reports are in before the first wait. A window
    // mapped to nullopt gets the request and stays silent, and sending still counts as a success.
    // The late window always reports ready. Any text other than "ready" becomes the message of a
    // failed report.
    w.send = [this, answers](std::string_view label, const json::Value& payload) -> core::Status {
      ++asked_;
      asked_labels_.push_back(std::string(label));
      const std::string id = payload.find("requestId")->as_string();
      auto it = answers.find(std::string(label));
      if (label == "opened-later" || (it != answers.end() && it->second == std::string("ready"))) {
        update_install_prepare_report(*updater_, id, label, InstallPrepareReportStatus::ready, std::nullopt);
      } else if (it != answers.end() && it->second) {
        update_install_prepare_report(*updater_, id, label, InstallPrepareReportStatus::failed, *it->second);
      }
      return {};
    };
    return w;
  }
  core::Result<install::InstallReport> install(const PrepareWindows& w, PrepareTiming timing = {}) {
    // Overrides the caller's poll interval too, so that no test waits long between polls.
    timing.poll = 5ms;
    return update_install(
        *updater_, recorder(), inline_pool, w, [this] { ++ended_; }, timing);
  }

  // Stays empty until SetUp fills it; the window callbacks and install() dereference it without a
  // check.
  std::optional<state::UpdaterState> updater_;
  // Also switches on the late window, so it has to go back to 0 before a fixture is used for
  // another install.
  int asked_ = 0;
  std::vector<std::string> asked_labels_;
  int ended_ = 0;
};

TEST_F(UpdateInstallCommandTest, EveryWindowSavesBeforeTheHandOffAndTheApplicationThenEnds) {
  downloaded();
  auto report = install(windows({{"main", "ready"}, {"tile-1", "ready"}}));
  ASSERT_TRUE(report) << core::to_debug_string(report.error());
  EXPECT_EQ(report->status, UpdateStatus::install_scheduled);
  EXPECT_EQ(report->mode, InstallMode::apply);
  // The third label proves the window list is read again after the first round, so a window opened
  // meanwhile gets to save as well.
  EXPECT_EQ(asked_labels_, (std::vector<std::string>{"main", "tile-1", "opened-later"}));
  EXPECT_EQ(event_names(), std::vector<std::string>{"update://install-finished"});
  EXPECT_NE(events_[0].find(R"("status":"installScheduled")"), std::string::npos) << events_[0];
  // The end callback ran exactly once, after the helper had taken over; in the failing cases below
  // it must not run.
  EXPECT_EQ(ended_, 1);
  EXPECT_EQ(updater_->task_slot().kind, state::UpdateTaskSlot::kFree);
}

TEST_F(UpdateInstallCommandTest, AFailedOrLateSaveStopsTheInstallWithoutTouchingTheState) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> answers;
    const char* code;
    const char* message;
    const char* detail;
  };
  // The first row fails with the window's own message and names that window. In the second nobody
  // fails but tile-1 stays silent, so the error lists the windows still pending.
  const Case cases[] = {
      {"a window fails",
       {{"main", "ready"}, {"notepad-1", "磁盘已满"}},
       "updateInstallSaveFailed",
       "磁盘已满",
       "windowLabel"},
      {"a window never answers",
       {{"main", "ready"}, {"tile-1", std::nullopt}},
       "updateInstallSaveTimedOut",
       "等待窗口保存未保存内容超时，请稍后重试",
       "pendingWindows"},
  };
  downloaded();
  // Kept as raw text, so that even a rewrite with changed fields would show up. The download has
  // to stay installable after a failed save.
  const std::string before = test_support::read_text(updater_->updates_dir() / "state.json");
  for (const Case& c : cases) {
    events_.clear();
    // Left above 0, it would put the late window into the list from the start of the second row.
    asked_ = 0;
    // The zero durations make the wait run out at once. The failing window is still seen as a
    // failure, because its report arrives during the send.
    auto r = install(windows(c.answers), PrepareTiming{5ms, 0s, 0s, 0s});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    EXPECT_TRUE(r.error().details.contains(c.detail)) << c.name;
    EXPECT_EQ(event_names(), std::vector<std::string>{"update://error"}) << c.name;
    EXPECT_EQ(test_support::read_text(updater_->updates_dir() / "state.json"), before) << c.name;
    EXPECT_FALSE(fs::exists(updater_->updates_dir() / "staging")) << c.name << ": no helper staged";
    EXPECT_EQ(ended_, 0);
  }
}

TEST_F(UpdateInstallCommandTest, WithoutADownloadedPackageTheHandOffRefusesAndTheApplicationStays) {
  // The only window saves successfully, so the refusal comes from the hand-off, which finds no
  // downloaded package in the state.
  auto r = install(windows({{"main", "ready"}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "updateInstallNotReady");
  EXPECT_EQ(event_names(), std::vector<std::string>{"update://error"});
  // The suggested action differs from the plain retry used for other errors, since repeating the
  // install could not succeed without a package.
  EXPECT_NE(events_[0].find(R"("action":"retryDownload")"), std::string::npos)
      << events_[0] << ": a download is missing";
  EXPECT_EQ(ended_, 0);
}

}  // namespace
}  // namespace zv::updater
