// The helper's statuses, log, work names and markers.
#include "updater/helper/report.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/file_text.h"
#include "support/temp_dir.h"
#include "updater/helper/args.h"

namespace zv::updater::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_text;
using test_support::write_text;

// The numbers are the exit codes of the helper process, and the code, text and action are what the
// saved state carries after a failure. Changing a number or a code therefore changes what other
// processes and saved files mean, not just a label.
TEST(HelperStatus, NumbersNamesAndTheErrorsTheyLeave) {
  struct Case {
    HelperExitStatus status;
    int number;
    const char* name;
    const char* code;
    const char* message;
    const char* action;
  } cases[] = {
      {HelperExitStatus::Success, 0, "Success", "updateInstallCompleted", "更新安装助手已完成", "retryInstall"},
      {HelperExitStatus::InvalidArguments, 2, "InvalidArguments", "updateInstallHelperInvalidArguments",
       "更新安装助手参数无效", "retryInstall"},
      {HelperExitStatus::AssetHashMismatch, 5, "AssetHashMismatch", "updateInstallAssetHashMismatch",
       "更新包哈希校验失败", "retryDownload"},
      {HelperExitStatus::UnsupportedInstallKind, 9, "UnsupportedInstallKind", "updateInstallUnsupportedKind",
       "当前安装形态暂不支持应用内更新", "retryInstall"},
      {HelperExitStatus::ReplacementFailed, 11, "ReplacementFailed", "updateInstallReplaceFailed",
       "替换当前安装内容失败", "retryInstall"},
      {HelperExitStatus::InstallerVersionMismatch, 20, "InstallerVersionMismatch", "updateInstallVersionMismatch",
       "安装完成后版本校验失败", "retryInstall"},
      {HelperExitStatus::AssetUnreadable, 22, "AssetUnreadable", "updateInstallAssetUnreadable",
       "更新包文件存在但无法读取", "retryDownload"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.status), c.number) << c.name;
    EXPECT_EQ(helper_status_name(c.status), c.name);
    EXPECT_EQ(install_error_for_status(c.status), (UpdateErrorDto{c.code, c.message, true, std::string(c.action)}));
  }
  // Every number from 2 to 22 names its own status with a code of its own.
  std::set<std::string> codes, names;
  // The set's insert answers false for a value it already holds, so two statuses that share a name
  // or an error code fail at the second one. The cast turns plain numbers into statuses, which
  // covers the 21 values without listing them.
  for (int n = 2; n <= 22; ++n) {
    const auto status = static_cast<HelperExitStatus>(n);
    EXPECT_TRUE(names.insert(std::string(helper_status_name(status))).second) << n;
    EXPECT_TRUE(codes.insert(install_error_for_status(status).code).second) << n;
    EXPECT_TRUE(install_error_for_status(status).code.starts_with("updateInstall")) << n;
  }
}

TEST(HelperLogFile, TwoRunsAppendToOneFileInItsNewFolders) {
  test_support::TempDir tmp{"helper-log"};
  const fs::path log_path = tmp.path() / "logs/deep/helper.log";
  {
    // The inner block ends the life of the first log before the file is opened again. The second
    // open then meets a file with text in it and must add to that text; opening it emptied would
    // lose the line of the first run.
    auto log = HelperLog::open(log_path);
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->line("first run"));
  }
  {
    auto log = HelperLog::open(log_path);
    ASSERT_TRUE(log);
    // The fail call writes its line and hands the given status back as an error, so a caller can
    // log and return in one expression. The file comparison below proves that the line was written
    // as well.
    EXPECT_EQ(log->fail("second run", HelperExitStatus::TargetMissing),
              HelperStep(std::unexpected(HelperExitStatus::TargetMissing)));
  }
  EXPECT_EQ(read_text(log_path), "first run\nsecond run\n");
  // A folder in the log's place cannot be opened for writing. Opening reports this with
  // LogWriteFailed at once instead of handing out a log whose lines would be lost.
  fs::create_directories(tmp.path() / "a-folder");
  auto refused = HelperLog::open(tmp.path() / "a-folder");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), HelperExitStatus::LogWriteFailed);
}

TEST(HelperWorkNames, LabelNanosecondsAndExtension) {
  // The last digit is a single nanosecond. At this size neighbouring doubles lie 256 apart, so a
  // detour through floating point, or through microseconds, would lose the final 1 and the
  // expected name would not match.
  const core::Timestamp t{std::chrono::nanoseconds{1'735'787'045'250'000'001}};
  EXPECT_EQ(helper_work_path("/s", "marker", "tmp", t), fs::path("/s/.zindle-vellix-marker-1735787045250000001.tmp"));
  EXPECT_EQ(helper_work_path("/s", "update-stage", std::nullopt, t),
            fs::path("/s/.zindle-vellix-update-stage-1735787045250000001"));
  // A time five seconds before 1970 would give a negative number and put a minus sign in the name.
  // It is counted as 0 instead, so the name keeps its plain form for a clock set wrongly.
  EXPECT_EQ(helper_work_path("/s", "marker", "tmp", core::Timestamp{-5s}), fs::path("/s/.zindle-vellix-marker-0.tmp"));
  EXPECT_NE(helper_work_path("/s", "marker", "tmp"), helper_work_path("/s", "marker", "tmp", core::now_utc() + 1ns));
}

// The last extension is replaced when it is ".marker", so a.b.marker gives a.b.done, and a name
// without an extension gets the new one added. The name ".marker" counts as having no extension,
// because std::filesystem treats a leading dot as part of the name, and so it becomes
// ".marker.done".
TEST(HelperMarkers, PathsFollowTheReadyPath) {
  struct Case {
    const char* ready;
    const char* relaunch;
    const char* done;
  } cases[] = {
      {"/s/helper-1.marker", "/s/helper-1.relaunching", "/s/helper-1.done"},
      {"/s/helper", "/s/helper.relaunching", "/s/helper.done"},
      {"/s/.marker", "/s/.marker.relaunching", "/s/.marker.done"},
      {"/s/a.b.marker", "/s/a.b.relaunching", "/s/a.b.done"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relaunch_marker_path(c.ready), fs::path(c.relaunch));
    EXPECT_EQ(completion_marker_path(c.ready), fs::path(c.done));
  }
}

TEST(HelperMarkers, WrittenWholeWithTheTimeAndLogged) {
  test_support::TempDir tmp{"helper-markers"};
  auto log = HelperLog::open(tmp.path() / "helper.log");
  ASSERT_TRUE(log);
  HelperArgs args;
  args.ready_path = tmp.path() / "staging/new/helper.marker";
  // The old text is longer than the new one. If the marker were overwritten in place without being
  // cut, the tail of this text would stay behind the new time, and the match of the whole
  // remainder further down would fail.
  write_text(relaunch_marker_path(args.ready_path), "an older and much longer marker text\n");

  // The three writes stand in the order a successful run makes them, and the log comparison below
  // expects their lines in exactly this order, with no others between them.
  ASSERT_TRUE(write_ready_marker(args.ready_path, *log));
  ASSERT_TRUE(write_relaunch_marker(args, *log));
  ASSERT_TRUE(write_completion_marker(args, *log));
  // The time carries no fraction or one of three, six or nine digits, then the offset +00:00 and
  // one line feed. The pattern must match everything after the leading word, which is why 6
  // characters are cut for "ready " and 12 for "relaunching ".
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00\n)");
  EXPECT_TRUE(std::regex_match(read_text(args.ready_path).substr(6), time)) << read_text(args.ready_path);
  EXPECT_TRUE(read_text(args.ready_path).starts_with("ready "));
  EXPECT_TRUE(read_text(relaunch_marker_path(args.ready_path)).starts_with("relaunching "));
  EXPECT_TRUE(std::regex_match(read_text(relaunch_marker_path(args.ready_path)).substr(12), time));
  EXPECT_TRUE(read_text(completion_marker_path(args.ready_path)).starts_with("completed "));
  EXPECT_EQ(read_text(tmp.path() / "helper.log"),
            "writing helper ready marker " + args.ready_path.string() + "\n" + "writing helper relaunch marker " +
                relaunch_marker_path(args.ready_path).string() + "\n" + "writing helper completion marker " +
                completion_marker_path(args.ready_path).string() + "\n");
  // Work files lie in the same folder as the markers and share this name prefix. One left over
  // would mean that a write finished without moving or deleting its work file.
  for (const auto& e : fs::directory_iterator(args.ready_path.parent_path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".zindle-vellix-")) << "work file left: " << e.path();
  }

  // Deletion is asked for twice, first with the marker there and then without it. The second call
  // succeeds too, so a clean-up can be repeated after an interrupted run without turning into a
  // failure.
  ASSERT_TRUE(remove_ready_marker(args.ready_path, *log));
  EXPECT_FALSE(fs::exists(args.ready_path));
  EXPECT_TRUE(remove_ready_marker(args.ready_path, *log)) << "an absent marker counts as deleted";
}

TEST(HelperMarkers, AMarkerThatCannotBeWrittenOrDeletedFails) {
  test_support::TempDir tmp{"helper-markers"};
  auto log = HelperLog::open(tmp.path() / "helper.log");
  ASSERT_TRUE(log);
  // A plain file takes the place where the marker's folder would have to be, so the folder can be
  // neither found nor created. This fails for the superuser as well, which a folder without write
  // permission would not.
  write_text(tmp.path() / "file", "x");
  EXPECT_EQ(write_ready_marker(tmp.path() / "file/helper.marker", *log),
            HelperStep(std::unexpected(HelperExitStatus::StateWriteFailed)));
  // A bare file name has no parent folder. It is refused rather than written into whatever folder
  // the process happens to be working in.
  EXPECT_EQ(write_marker_file("no-folder.marker", "x"),
            HelperStep(std::unexpected(HelperExitStatus::StateWriteFailed)));
  // A folder where the ready marker should be cannot be deleted as a file.
  write_text(tmp.path() / "busy.marker/inside", "x");
  // The entry inside matters: std::filesystem::remove deletes an empty folder just as it deletes a
  // file, so an empty one would not bring about the failure wanted here.
  EXPECT_EQ(remove_ready_marker(tmp.path() / "busy.marker", *log),
            HelperStep(std::unexpected(HelperExitStatus::CleanupFailed)));
  EXPECT_NE(read_text(tmp.path() / "helper.log").find("failed to remove helper ready marker"), std::string::npos);
}

}  // namespace
}  // namespace zv::updater::helper
