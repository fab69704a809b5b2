/*
 * Tests for the counters of bytes moved by sync runs: how one run is added, how the counts are
 * kept in sync-usage.json, and what is read when that file is missing, broken or a pipe. The
 * fixture points the config and data directories into a temporary directory and fixes the time
 * zone, so loading and recording go through real files there. Adding takes its time as an
 * argument, while recording a report takes none, so the test of a recorded file leaves the month's
 * value open.
 */
#include "services/sync/usage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include "support/file_text.h"
#include "support/pipe_reads.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::sync {
namespace {

class SyncUsageTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so tmp already has a path. tzset() makes the C
  // library take up the new TZ.
  SyncUsageTest() {
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (tmp.path() / "config").string());
    env.set("ZINDLE_VELLIX_DATA_DIR", (tmp.path() / "data").string());
    env.set("TZ", "Asia/Shanghai");
    tzset();
  }
  std::filesystem::path file() const { return tmp.path() / "config" / "sync-usage.json"; }
  static core::Timestamp at(std::string_view t) { return core::parse_rfc3339(t).value(); }

  // Members are destroyed in reverse order: env, then tmp, then this one. Declared below env, it
  // would reread TZ while the test's zone is still set.
  struct TzsetOnExit {
    ~TzsetOnExit() { tzset(); }
  } tz_reset;  // after env has given TZ back
  test_support::TempDir tmp{"sync-usage"};
  test_support::ScopedEnv env;
};

TEST_F(SyncUsageTest, MonthsFollowLocalTimeWhileTotalsKeepGrowing) {
  SyncUsage u;
  add_sync_usage(u, 1000, 2000, at("2026-03-10T12:00:00Z"));
  EXPECT_EQ(u, (SyncUsage{1, "2026-03", 1000, 2000, 1000, 2000, "2026-03-10T12:00:00+00:00", 1}));
  add_sync_usage(u, 1, 2, at("2026-03-20T12:00:00.5Z"));
  EXPECT_EQ(u, (SyncUsage{1, "2026-03", 1001, 2002, 1001, 2002, "2026-03-20T12:00:00.500+00:00", 2}));
  // Shortly after local midnight on April 1st (UTC+8) it is still March 31st in UTC.
  add_sync_usage(u, 5, 6, at("2026-03-31T16:30:00Z"));
  // 16:30 UTC is 00:30 on April 1st at UTC+8, so the month counts start again at 5 and 6 while the
  // totals go on to 1001 + 5 and 2002 + 6. The time itself is still stored in UTC.
  EXPECT_EQ(u, (SyncUsage{1, "2026-04", 5, 6, 1006, 2008, "2026-03-31T16:30:00+00:00", 3}));
}

TEST_F(SyncUsageTest, CountersSaturateAndEveryUpdateWritesVersionOne) {
  // Without saturation, UINT64_MAX - 1 plus 10 would wrap round to 8.
  SyncUsage u{7, "2026-03", UINT64_MAX, 0, UINT64_MAX - 1, 0, std::nullopt, UINT64_MAX};
  add_sync_usage(u, 10, 0, at("2026-03-10T12:00:00Z"));
  EXPECT_EQ(u.month_up, UINT64_MAX);
  EXPECT_EQ(u.total_up, UINT64_MAX);
  EXPECT_EQ(u.sync_count, UINT64_MAX);
  EXPECT_EQ(u.version, 1u);
}

TEST_F(SyncUsageTest, UnusableFilesReadAsTheDefaultAndTheNextRunReplacesThem) {
  EXPECT_EQ(load_sync_usage(), SyncUsage{});
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(
      json::to_string(load_sync_usage()),
      R"({"version":1,"month":"","monthUp":0,"monthDown":0,"totalUp":0,"totalDown":0,"lastAt":null,"syncCount":0})");
  // No version, a wrong type, cut-off JSON and a repeated key: each makes the whole file count as
  // absent, so the totalUp of 5 in the first text is dropped too.
  for (std::string_view text :
       {R"({"month":"2026-03","totalUp":5})", R"({"version":1,"lastAt":5})", "{", R"({"version":1,"version":1})"}) {
    test_support::write_text(file(), text);
    EXPECT_EQ(load_sync_usage(), SyncUsage{}) << text;
  }
  // Another version number and an unknown key do not make a file unusable. The next run adds to
  // its total, 5 + 100 = 105, but writes version 1 and drops the key.
  test_support::write_text(file(), R"({"version":7,"totalUp":5,"extra":true})");
  EXPECT_EQ(load_sync_usage().total_up, 5u);

  SyncReport report;
  report.bytes_up = 100;
  report.bytes_down = 200;
  record_sync_usage(report);
  const std::string text = test_support::read_text(file());
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"month\": \"")) << text;
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(load_sync_usage().total_up, 105u);
  EXPECT_EQ(load_sync_usage().sync_count, 1u);
}

// The usage is read by the settings page and after every sync run: a pipe in
// its place is read at once as no usage, and the next run writes a real file.
TEST_F(SyncUsageTest, APipeInPlaceOfTheFileIsNoUsageAtOnce) {
  std::filesystem::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  const auto loaded = test_support::unless_held_by_pipe(file(), [] { return load_sync_usage(); });
  ASSERT_TRUE(loaded.has_value()) << "the load still waited for the pipe after 20 s";
  EXPECT_EQ(*loaded, SyncUsage{});

  SyncReport report;
  report.bytes_up = 7;
  const auto recorded = test_support::unless_held_by_pipe(file(), [&] {
    record_sync_usage(report);
    return true;
  });
  ASSERT_TRUE(recorded.has_value()) << "recording the run still waited for the pipe after 20 s";
  // symlink_status() looks at the entry without opening it, so this check cannot wait on a pipe.
  EXPECT_EQ(std::filesystem::symlink_status(file()).type(), std::filesystem::file_type::regular);
  EXPECT_EQ(load_sync_usage().total_up, 7u);
}

}  // namespace
}  // namespace zv::sync
