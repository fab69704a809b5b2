/*
 * Runs updater start-up on real files in a temporary folder and checks what it creates, deletes
 * and leaves. Most tests lay out files under the updates folder, set their modification times,
 * call init_updater and look at what is left. Start-up goes in steps: folders and settings come
 * first, then recovery of the stored state under its lock, then the removal of partial downloads,
 * and a failing step ends it. The report to a waiting helper is a separate call made after
 * start-up.
 */
#include "updater/startup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"
#include "updater/helper/report.h"
#include "updater/helper/rollback_plan.h"
#include "updater/state/settings.h"
#include "updater/state/state_file.h"

namespace zv::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;
using test_support::write_text;

// Any later write inside a folder or to a file renews its time, so the age has to be set after the
// contents are in place.
void set_age(const fs::path& entry, std::chrono::seconds age) {
  fs::last_write_time(entry, fs::file_time_type::clock::now() - age);
}

class UpdaterStartupTest : public ::testing::Test {
 protected:
  // dir_ has to stay declared before state_: members are built in this order, and state_ takes its
  // folder from dir_.
  TempDir dir_{"startup"};
  state::UpdaterState state_{dir_.path() / "updates", "1.0.0"};
  fs::path at(const fs::path& rel) const { return state_.updates_dir() / rel; }
};

TEST_F(UpdaterStartupTest, FirstStartCreatesTheFoldersAndFiles) {
  ASSERT_TRUE(init_updater(state_));
  for (const char* sub : {"logs", "downloads", "staging"}) EXPECT_TRUE(fs::is_directory(at(sub))) << sub;
  EXPECT_EQ(*state::load_update_settings_file(state_.updates_dir()), state::StoredUpdateSettings{});
  EXPECT_EQ(*parse_update_state(test_support::read_text(at("state.json"))), state::fresh_update_state("1.0.0"));
  // Start-up takes the state lock during recovery, so a lock file left here would mean it was not
  // released.
  EXPECT_FALSE(fs::exists(at("state.lock")));
}

// The limit lies between the two ages used: a ready marker 29 minutes old stays, and entries 31
// minutes old go. A time in the future also keeps an entry, as later.bin shows.
TEST_F(UpdaterStartupTest, StagingIsEmptiedExceptALiveHandOffAndEntriesFromTheFuture) {
  write_text(at("staging/tree/a/b/file.txt"), "x");
  write_text(at("staging/top.bin"), "x");
  write_text(at("staging/later.bin"), "x");
  write_text(at("staging/helper-ready-1.1.0-x.marker"), "ready");  // a hand-off whose watchdog may still wait
  write_text(at("staging/helper-ready-1.0.9-x.marker"), "ready");
  fs::create_symlink(dir_.path(), at("staging/link"));
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(at("staging/later.bin"), now + 1h);
  fs::last_write_time(at("staging/helper-ready-1.1.0-x.marker"), now - 29min);
  // For the tree the folder's own time counts. The file deep inside it was written just now and
  // does not save it.
  for (const char* old : {"staging/tree", "staging/top.bin", "staging/helper-ready-1.0.9-x.marker"}) {
    fs::last_write_time(at(old), now - 31min);
  }
  // fs::last_write_time would follow the link and age its target, so the link's own time is set
  // with AT_SYMLINK_NOFOLLOW. The first element is the access time, left alone by UTIME_OMIT; the
  // second puts the modification time 3600 s back, past the limit.
  const timespec link_times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("staging/link").c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_TRUE(init_updater(state_));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(at("staging"))) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"helper-ready-1.1.0-x.marker", "later.bin"}));
  EXPECT_TRUE(fs::is_directory(dir_.path()));  // the link went, not its target
}

// The copy an open rollback plan names is the only intact one of an earlier
// installation: start-up never deletes it, however old; what no plan names
// goes once no hand-off can still use it.
TEST_F(UpdaterStartupTest, RollbackStorageKeepsWhatAnOpenPlanNames) {
  const fs::path rollback = at("rollback");
  const helper::WindowsRollbackPlan plan{
      dir_.path() / "App/app.exe", dir_.path() / "App", rollback / ".zindle-vellix-windows-rollback-1.dir",
      helper::RegistryBackup{"HKEY_CURRENT_USER\\X", rollback / ".zindle-vellix-windows-registry-1.reg"}};
  write_text(plan.backup_dir / "app.exe", "old");
  write_text(plan.registry_backup->file, "key");
  // Opening the plan writes the file rollback-1.plan into rollback/, which is why that name is in
  // the expected list although no line here creates it.
  ASSERT_TRUE(helper::open_rollback_plan(plan, at("staging/helper-ready-1.1.0-x.marker")));
  write_text(rollback / ".zindle-vellix-windows-rollback-2.dir/app.exe", "closed plan's copy");
  write_text(rollback / ".zindle-vellix-windows-registry-2.reg", "closed plan's key");
  write_text(rollback / ".zindle-vellix-windows-rollback-3.dir/app.exe", "a hand-off being prepared");
  // Everything, the plan included, becomes ten days old, so the first copy and its registry file
  // can only survive because the plan names them. The third copy then gets 10 minutes and survives
  // by its age, without a plan.
  for (const auto& e : fs::directory_iterator(rollback)) set_age(e.path(), 10 * 24h);
  set_age(rollback / ".zindle-vellix-windows-rollback-3.dir", 10min);
  ASSERT_TRUE(init_updater(state_));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(rollback)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{
                      ".zindle-vellix-windows-registry-1.reg", ".zindle-vellix-windows-rollback-1.dir",
                      ".zindle-vellix-windows-rollback-1.plan", ".zindle-vellix-windows-rollback-3.dir"}));
  EXPECT_EQ(test_support::read_text(plan.backup_dir / "app.exe"), "old");
}

// rollback/ lies in the user's configuration folder and its plans are read at
// every start: a pipe named as a plan is read at once as no plan, and stays.
TEST_F(UpdaterStartupTest, APipeNamedAsARollbackPlanHoldsNoStart) {
  const fs::path pipe = at("rollback/.zindle-vellix-windows-rollback-1.plan");
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  set_age(pipe, 10 * 24h);
  // Opening a pipe for reading normally blocks until a writer opens it, and none does here. The
  // call therefore runs under a guard that gives no value if start-up hangs, so the test fails
  // instead of stopping the whole run.
  const auto started = test_support::unless_held_by_pipe(pipe, [&] { return init_updater(state_); });
  ASSERT_TRUE(started.has_value()) << "the start still waited for the pipe after 20 s";
  ASSERT_TRUE(*started) << core::to_string(started->error());
  EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
}

// Once its main window shows, the running copy answers a helper that waits
// for this version's start, and only such a helper.
TEST_F(UpdaterStartupTest, TheStartReportAnswersAHelperThatWaitsForThisVersion) {
  ASSERT_TRUE(init_updater(state_));
  report_application_started(state_);
  EXPECT_FALSE(fs::exists(helper::started_marker_path(state_.updates_dir(), "1.0.0"))) << "no helper waits";
  write_text(helper::start_awaited_marker_path(state_.updates_dir(), "1.0.1"), "awaiting start x\n");
  report_application_started(state_);
  EXPECT_FALSE(fs::exists(helper::started_marker_path(state_.updates_dir(), "1.0.0")));
  EXPECT_FALSE(fs::exists(helper::started_marker_path(state_.updates_dir(), "1.0.1"))) << "another version is awaited";
  // The helper may write the version with a leading v: v1.0.0 is answered by the copy that runs as
  // 1.0.0.
  write_text(helper::start_awaited_marker_path(state_.updates_dir(), "v1.0.0"), "awaiting start x\n");
  report_application_started(state_);
  EXPECT_TRUE(fs::exists(helper::started_marker_path(state_.updates_dir(), "1.0.0")));
  EXPECT_FALSE(fs::exists(helper::start_awaited_marker_path(state_.updates_dir(), "1.0.0")));
}

TEST_F(UpdaterStartupTest, DownloadsLoseOldEntriesButKeepTheRecordedPackage) {
  struct Entry {
    const char* path;
    std::chrono::seconds age;
    bool kept;
  };
  // The limit is three days and counts from exactly 72 h: 71 h stays, 72 h goes. The last row is
  // far older and stays only because the saved state points into it.
  const Entry entries[] = {
      {"downloads/young", 3 * 24h - 1h, true},
      {"downloads/three-days", 3 * 24h, false},
      {"downloads/old-file.exe", 10 * 24h, false},
      {"downloads/recorded", 10 * 24h, true},
  };
  for (const Entry& e : entries) {
    // The extension decides the shape: old-file.exe becomes a single file, the other names become
    // folders with a package two levels down.
    if (fs::path(e.path).has_extension()) {
      write_text(at(e.path), "x");
    } else {
      write_text(at(e.path) / "inner" / "setup.exe", "x");
    }
  }
  UpdateStateDto s = state::fresh_update_state("1.0.0");
  s.status = UpdateStatus::downloaded;
  s.asset_path = at("downloads/recorded/inner/setup.exe").string();  // two levels below the kept entry
  ASSERT_TRUE(state::save_update_state(state_.updates_dir(), s));
  // The ages come last because creating the contents above gave each entry the present time.
  for (const Entry& e : entries) set_age(at(e.path), e.age);

  ASSERT_TRUE(init_updater(state_));
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(at(e.path)), e.kept) << e.path;
}

// All files here are new, so a .part file goes whatever its age. The ending has to be a real
// extension: .partial does not match, and a file named just .part has no extension for
// std::filesystem.
TEST_F(UpdaterStartupTest, PartialDownloadsGoAtAnyDepth) {
  write_text(at("downloads/a/b/c/x.exe.part"), "partial");
  write_text(at("downloads/a/b/c/x.exe"), "whole");
  write_text(at("downloads/top.part"), "partial");
  write_text(at("downloads/a/notpart.partial"), "x");
  write_text(at("downloads/a/.part"), "x");
  ASSERT_TRUE(init_updater(state_));
  EXPECT_FALSE(fs::exists(at("downloads/a/b/c/x.exe.part")));
  EXPECT_FALSE(fs::exists(at("downloads/top.part")));
  EXPECT_TRUE(fs::exists(at("downloads/a/b/c/x.exe")));
  EXPECT_TRUE(fs::exists(at("downloads/a/notpart.partial")));
  EXPECT_TRUE(fs::exists(at("downloads/a/.part")));
  // A folder that does not exist counts as success, not as an error.
  EXPECT_TRUE(remove_partial_downloads(dir_.path() / "no-such-folder"));
}

TEST_F(UpdaterStartupTest, LogsKeepTheTwentyNewest) {
  for (int i = 0; i < 25; ++i) {
    const fs::path log = at("logs/helper-" + std::to_string(i) + ".log");
    write_text(log, "x");
    // Each log is a minute older than the one before: helper-19 is 1240 s old and the twentieth
    // newest, helper-20 is 1300 s old and the first to go.
    set_age(log, std::chrono::seconds(100 + i * 60));  // helper-0 newest
  }
  fs::create_directories(at("logs/old-folder"));
  set_age(at("logs/old-folder"), 100h);
  ASSERT_TRUE(init_updater(state_));
  for (int i = 0; i < 25; ++i) {
    // The oldest entry is the folder: it is never removed.
    EXPECT_EQ(fs::exists(at("logs/helper-" + std::to_string(i) + ".log")), i < 20) << i;
  }
  EXPECT_TRUE(fs::is_directory(at("logs/old-folder")));
}

// A folder is not deleted but still takes a place. The new folder is the newest entry, so 19
// places are left for logs: 0 to 18 stay, 19 and 20 go.
TEST_F(UpdaterStartupTest, FoldersNewerThanTheLogsCountAmongTheTwenty) {
  fs::create_directories(at("logs/new-folder"));
  for (int i = 0; i < 21; ++i) {
    const fs::path log = at("logs/" + std::to_string(i) + ".log");
    write_text(log, "x");
    set_age(log, std::chrono::seconds(100 + i * 60));
  }
  ASSERT_TRUE(init_updater(state_));
  EXPECT_TRUE(fs::exists(at("logs/18.log")));
  EXPECT_FALSE(fs::exists(at("logs/19.log")));
  EXPECT_FALSE(fs::exists(at("logs/20.log")));
  EXPECT_TRUE(fs::is_directory(at("logs/new-folder")));
}

TEST_F(UpdaterStartupTest, TheFirstFailingStepEndsStartUp) {
  write_text(dir_.path() / "file-not-folder", "");
  // The parent of the updates folder is a plain file, so creating the folders fails at the very
  // first step.
  state::UpdaterState blocked(dir_.path() / "file-not-folder" / "updates", "1.0.0");
  auto failed = init_updater(blocked);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "io");

  // A held state lock stops recovery: nothing after it runs.
  ASSERT_TRUE(state::ensure_updater_dirs(state_.updates_dir()));
  write_text(at("downloads/x.part"), "partial");
  write_text(at("state.lock"), "4242 2025-03-01T08:15:30+00:00\n");
  // With its time an hour ahead the lock cannot look old and abandoned, so start-up has to wait
  // for it and give up.
  fs::last_write_time(at("state.lock"), fs::file_time_type::clock::now() + 1h);
  auto locked = init_updater(state_, FileLockTiming{100ms, 10ms, 300s});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().code, "updateStateLockTimeout");
  // The partial file is still there because its removal comes after recovery. settings.json exists
  // because that step comes before the lock is needed.
  EXPECT_TRUE(fs::exists(at("downloads/x.part")));
  EXPECT_TRUE(fs::exists(at("settings.json")));
}

}  // namespace
}  // namespace zv::updater
