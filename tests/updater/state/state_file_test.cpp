/*
 * Checks the life of state.json, the record of where an update stands. A load takes a file lock,
 * reads the record, corrects it for the running version and for a vanished package, and writes the
 * result back, so most tests compare the returned state with the file. Text that cannot be parsed
 * is moved to a dated copy and replaced by a failed state, while a path that cannot be read gives
 * an error and is left alone. The lock must be held before the file is touched, which the timeout
 * test shows with text that a load would otherwise move.
 */
#include "updater/state/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "support/file_text.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"

namespace zv::updater::state {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// The exact text a save leaves on disk. Comparing the file with it shows that the returned state
// and the stored one are the same.
std::string file_text_of(const UpdateStateDto& s) { return json::to_string(s, json::Style::pretty) + "\n"; }

// dir must exist, since directory_iterator throws on a missing folder.
std::vector<fs::path> corrupt_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("state.corrupt-")) out.push_back(e.path());
  }
  return out;
}

class StateFileTest : public ::testing::Test {
 protected:
  TempDir dir_{"state"};
  fs::path updates() const { return dir_.path() / "updates"; }
  fs::path state_json() const { return updates() / "state.json"; }
};

TEST_F(StateFileTest, MissingFileIsCreatedFresh) {
  // The updates folder has not been made by the fixture; the load has to manage without it.
  auto state = load_update_state_locked(updates(), "1.0.77");
  ASSERT_TRUE(state) << core::to_string(state.error());
  EXPECT_EQ(*state, fresh_update_state("1.0.77"));
  EXPECT_EQ(state->status, UpdateStatus::idle);
  EXPECT_EQ(state->channel, UpdateChannel::stable);
  EXPECT_EQ(read_text(state_json()), file_text_of(*state));
  // The lock file is gone once the load returns.
  EXPECT_FALSE(fs::exists(updates() / "state.lock"));
}

TEST_F(StateFileTest, UnreadableRecordsAreMovedAsideAndReset) {
  // An empty file counts as damaged, not as missing. The others lack required fields, write the
  // status with a capital letter, or hold an array that does not fit.
  const char* bad[] = {"", "not json", R"({"status":"idle"})",
                       R"({"status":"Idle","currentVersion":"1","channel":"stable"})", "[1,2,3]"};
  for (const char* text : bad) {
    // Clears the previous round's copy, so that exactly one is expected below.
    fs::remove_all(updates());
    write_text(state_json(), text);
    const auto before = core::now_utc();
    auto state = load_update_state_locked(updates(), "1.0.77");
    ASSERT_TRUE(state) << text << ": " << core::to_string(state.error());
    EXPECT_EQ(state->status, UpdateStatus::failed) << text;
    EXPECT_EQ(state->current_version, "1.0.77");
    ASSERT_TRUE(state->checked_at);
    // A second of slack lets a time stored more coarsely than the clock reading still pass.
    EXPECT_GE(*state->checked_at, before - 1s);
    EXPECT_EQ(state->last_error,
              (UpdateErrorDto{"updateStateCorrupted", "更新状态文件已损坏，已重置为空闲状态", true, "retry"}));
    // The failed state is also on disk, so the next load finds a valid record and moves nothing.
    EXPECT_EQ(read_text(state_json()), file_text_of(*state));
    auto copies = corrupt_copies(updates());
    ASSERT_EQ(copies.size(), 1u) << text;
    EXPECT_TRUE(std::regex_match(copies[0].filename().string(), std::regex(R"(state\.corrupt-\d{14}\.json)")));
    EXPECT_EQ(read_text(copies[0]), text);
  }
}

TEST_F(StateFileTest, EveryLoadPutsTheRunningVersionAndWritesBack) {
  // The file names 0.9.0 while 1.0.0 is running: the running version wins, the other known fields
  // stay, and the unknown key is dropped when the record is written back.
  write_text(state_json(), R"({"status":"available","currentVersion":"0.9.0","latestVersion":"1.1.0",)"
                           R"("channel":"beta","unknownKey":true})");
  auto state = load_update_state_locked(updates(), "1.0.0");
  ASSERT_TRUE(state) << core::to_string(state.error());
  EXPECT_EQ(state->current_version, "1.0.0");
  EXPECT_EQ(state->latest_version, "1.1.0");
  EXPECT_EQ(state->channel, UpdateChannel::beta);
  EXPECT_EQ(read_text(state_json()), file_text_of(*state));
}

TEST_F(StateFileTest, AMissingPackageFailsOnlyTheStatesThatRelyOnIt) {
  struct Case {
    UpdateStatus status;
    bool fails;
  };
  // The three states that need the package on disk come first. The rest must ignore the missing
  // file, even though they carry the same path.
  const Case cases[] = {
      {UpdateStatus::downloaded, true},   {UpdateStatus::installing, true}, {UpdateStatus::install_scheduled, true},
      {UpdateStatus::available, false},   {UpdateStatus::idle, false},      {UpdateStatus::failed, false},
      {UpdateStatus::downloading, false}, {UpdateStatus::checking, false},
  };
  for (const Case& c : cases) {
    UpdateStateDto stored = fresh_update_state("0.1.0");
    stored.status = c.status;
    // This file is never created. Each case has the same path, size and earlier error, so the
    // status alone decides the outcome.
    stored.asset_path = (updates() / "downloads" / "1.1.0" / "gone.exe").string();
    stored.asset_size = 12;
    stored.last_error = new_update_error("earlier", "earlier", "retry");
    ASSERT_TRUE(save_update_state(updates(), stored));
    auto state = load_update_state_locked(updates(), "1.0.0");
    ASSERT_TRUE(state);
    // Built from the stored record to show how little changes: the version in each case, and the
    // status and error only where the package was needed. The path and size stay, even in a failed
    // state.
    UpdateStateDto expected = stored;
    expected.current_version = "1.0.0";
    if (c.fails) {
      expected.status = UpdateStatus::failed;
      expected.last_error = UpdateErrorDto{"updateInstallAssetMissing",
                                           "更新包文件不存在或无法读取，请重新下载后再安装", true, "retryDownload"};
    }
    EXPECT_EQ(*state, expected) << to_word(c.status);
  }
  // With the package present nothing changes.
  write_text(updates() / "downloads" / "1.1.0" / "here.exe", "x");
  // The file exists and the version already matches, so the normalized save and the load after it
  // must both return the record untouched. No size is set here.
  UpdateStateDto stored = fresh_update_state("1.0.0");
  stored.status = UpdateStatus::downloaded;
  stored.asset_path = (updates() / "downloads" / "1.1.0" / "here.exe").string();
  ASSERT_TRUE(save_normalized_update_state(updates(), stored, "1.0.0"));
  EXPECT_EQ(*load_update_state_locked(updates(), "1.0.0"), stored);
}

TEST_F(StateFileTest, AHeldLockTimesOutAndLeavesTheFileAlone) {
  write_text(state_json(), "garbage that a load would move aside");
  // Locked through the path of state.json, while the load and save below are given its folder;
  // both have to arrive at the same lock. The guard stays alive to the end of the test.
  auto held = acquire_file_lock(state_json());
  ASSERT_TRUE(held);
  // Handed to both calls so that each gives up quickly instead of waiting for the default time.
  const FileLockTiming quick{150ms, 10ms, 300s};
  auto load = load_update_state_locked(updates(), "1.0.0", quick);
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error(), core::new_app_error("updateStateLockTimeout", "等待更新状态文件锁超时"));
  auto save = save_update_state(updates(), fresh_update_state("1.0.0"), quick);
  ASSERT_FALSE(save);
  EXPECT_EQ(save.error().code, "updateStateLockTimeout");
  // Neither call got past the lock: the load did not move the text aside and the save did not
  // overwrite it.
  EXPECT_EQ(read_text(state_json()), "garbage that a load would move aside");
  EXPECT_TRUE(corrupt_copies(updates()).empty());
}

TEST_F(StateFileTest, AFileThatCannotBeReadFailsWithIo) {
  // A read failure says nothing about the content, so it must not be treated as damage: the error
  // is returned and no reset takes place.
  fs::create_directories(state_json());  // a folder where the file should be
  auto state = load_update_state_locked(updates(), "1.0.0");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().code, "io");
  EXPECT_TRUE(fs::is_directory(state_json()));
}

// state.json lies in the user's configuration folder: a pipe in its place is
// refused at once, as an unreadable file is, and left as it is.
TEST_F(StateFileTest, APipeInPlaceOfTheFileFailsWithIoAtOnce) {
  fs::create_directories(updates());
  ASSERT_EQ(::mkfifo(state_json().c_str(), 0600), 0);
  const auto state =
      test_support::unless_held_by_pipe(state_json(), [&] { return load_update_state_locked(updates(), "1.0.0"); });
  // The outer optional tells whether the load came back at all, the inner result what it returned.
  ASSERT_TRUE(state.has_value()) << "the load still waited for the pipe after 20 s";
  ASSERT_FALSE(state->has_value());
  EXPECT_EQ(state->error().code, "io");
  EXPECT_TRUE(state->error().message.ends_with("(os error 95)")) << state->error().message;
  EXPECT_EQ(fs::symlink_status(state_json()).type(), fs::file_type::fifo);
  // No copy either: the pipe was refused before the step that moves damaged files.
  EXPECT_TRUE(corrupt_copies(updates()).empty());
}

TEST_F(StateFileTest, MovingAsideAMissingFileSucceeds) {
  // Neither the file nor its folder exists yet, and that counts as success: there is nothing to
  // move.
  EXPECT_TRUE(move_corrupt_file(updates() / "settings.json", "settings"));
  write_text(updates() / "settings.json", "first");
  ASSERT_TRUE(move_corrupt_file(updates() / "settings.json", "settings"));
  std::vector<fs::path> copies;
  // Takes every entry, not only the copies, so a count of one also proves that the original name
  // is gone.
  for (const auto& e : fs::directory_iterator(updates())) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::regex_match(copies[0].filename().string(), std::regex(R"(settings\.corrupt-\d{14}\.json)")));
  EXPECT_EQ(read_text(copies[0]), "first");
}

}  // namespace
}  // namespace zv::updater::state
