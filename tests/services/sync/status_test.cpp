/*
 * Pins the observable behaviour of the sync status code: the exact JSON of status and report
 * records, what a stored result keeps or clears, which download updates get through the throttle,
 * and the wording of summaries and timestamps. The record tests go through a SyncState that is
 * written by the store and record calls and read back as a SyncStatus. The throttle test runs on a
 * hand-set clock, so it never sleeps.
 */
#include "services/sync/status.h"

#include <gtest/gtest.h>

namespace zv::sync {
namespace {

using namespace std::chrono_literals;

TEST(SyncStatusRecords, SerialiseCompactInTheirKeyOrder) {
  SyncState state;
  // Compared as a whole string, so renaming or reordering a key fails here. An absent report or
  // error is written as null, not left out.
  EXPECT_EQ(json::to_string(read_sync_status(state)),
            R"({"running":false,"progress":{"phase":"idle","current":0,"total":0,"name":"","message":"",)"
            R"("bytesDone":0,"bytesTotal":0},"lastReport":null,"lastError":null})");
  SyncReport report;
  report.uploaded = 3;
  report.finished_at = "2026-03-01T08:15:30.250+00:00";
  report.duration_ms = 42;
  EXPECT_EQ(json::to_string(report),
            R"({"uploaded":3,"downloaded":0,"deletedLocal":0,"deletedRemote":0,"merged":0,"conflicts":[],)"
            R"("bytesUp":0,"bytesDown":0,"skippedObjects":0,"finishedAt":"2026-03-01T08:15:30.250+00:00",)"
            R"("durationMs":42})");
  report.conflicts.push_back({"notes/a.md", ".zindle-sync/conflict-archive/x/notes/a.md", "云端与本地都改过这份文件"});
  EXPECT_NE(json::to_string(report).find(
                R"("conflicts":[{"path":"notes/a.md","copyPath":".zindle-sync/conflict-archive/x/notes/a.md",)"
                R"("reason":"云端与本地都改过这份文件"}])"),
            std::string::npos);
}

TEST(SyncStatusRecords, ResultsKeepTheLastReportAndTheProgress) {
  SyncState state;
  store_sync_progress(state, SyncProgress{SyncPhase::done, 1, 1, "", "同步完成：已是最新", 0, 0});
  SyncReport report;
  report.downloaded = 2;
  record_sync_result(state, report, std::nullopt);
  // With no report passed, the one from the call above must survive while the error is set beside
  // it.
  record_sync_result(state, std::nullopt, std::string("上传失败：HTTP 500"));
  SyncStatus s = read_sync_status(state);
  EXPECT_FALSE(s.running);
  ASSERT_TRUE(s.last_report);
  EXPECT_EQ(s.last_report->downloaded, 2u) << "a failed run keeps the previous report";
  EXPECT_EQ(s.last_error, "上传失败：HTTP 500");
  EXPECT_EQ(s.progress.phase, SyncPhase::done);
  record_sync_result(state, SyncReport{}, std::nullopt);
  EXPECT_FALSE(read_sync_status(state).last_error) << "a successful run clears the error";
}

TEST(SyncProgressThrottle, PassesOneUpdatePer120msAndAlwaysTheLast) {
  auto now = std::chrono::steady_clock::time_point{};
  std::vector<SyncProgress> seen;
  // The clock lambda captures now by reference, so assigning now in the loop moves the throttle's
  // time.
  ThrottleProgress throttle([&](const SyncProgress& p) { seen.push_back(p); }, "images/a.png", [&] { return now; });
  struct Step {
    std::chrono::milliseconds at;
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    bool passes;
  } steps[] = {
      {50ms, 10, 100, false},  {100ms, 20, 100, false},        {150ms, 30, 100, true},
      {200ms, 40, 100, false}, {250ms, 50, 100, false},        {300ms, 60, 100, true},
      {310ms, 100, 100, true}, {320ms, 5, std::nullopt, true}, {330ms, 6, std::nullopt, true},
  };
  for (const auto& s : steps) {
    const std::size_t before = seen.size();
    now = std::chrono::steady_clock::time_point{} + s.at;
    throttle(s.received, s.total);
    EXPECT_EQ(seen.size() - before, s.passes ? 1u : 0u) << s.at.count() << " ms";
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (SyncProgress{SyncPhase::downloading, 0, 0, "images/a.png", "", 30, 100}));
  // An unknown total is reported as 0.
  EXPECT_EQ(seen.back().bytes_total, 0u);
}

TEST(SyncSummaryText, CountsTheNonZeroPartsOrSaysUpToDate) {
  auto report = [](std::uint64_t up, std::uint64_t down, std::uint64_t merged, std::uint64_t del_local,
                   std::uint64_t del_remote, std::size_t conflicts) {
    SyncReport r;
    r.uploaded = up;
    r.downloaded = down;
    r.merged = merged;
    r.deleted_local = del_local;
    r.deleted_remote = del_remote;
    r.conflicts.resize(conflicts);
    return r;
  };
  struct Case {
    SyncReport report;
    std::string text;
  } cases[] = {
      {report(3, 0, 1, 0, 0, 0), "上传 3 · 下载 0 · 合并 1"},
      {report(0, 2, 0, 0, 0, 1), "上传 0 · 下载 2 · 冲突 1（已保留两份）"},
      {report(0, 0, 1, 2, 3, 0), "已是最新"},
      {report(0, 0, 0, 0, 0, 1), "上传 0 · 下载 0 · 冲突 1（已保留两份）"},
      {report(1, 1, 0, 2, 3, 0), "上传 1 · 下载 1 · 本地删除 2 · 远端删除 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(sync_summary_text(c.report), c.text);
}

TEST(SyncTimes, AreWrittenInUtcWithAnExplicitOffset) {
  const core::Timestamp base = core::parse_rfc3339("2026-03-01T08:15:30Z").value();
  EXPECT_EQ(format_sync_time(base), "2026-03-01T08:15:30+00:00");
  // The fraction takes 0, 3, 6 or 9 digits, the shortest group that loses nothing: 250100 us needs
  // six, giving .250100.
  EXPECT_EQ(format_sync_time(base + 250ms), "2026-03-01T08:15:30.250+00:00");
  EXPECT_EQ(format_sync_time(base + 250100us), "2026-03-01T08:15:30.250100+00:00");
  EXPECT_EQ(format_sync_time(base + 1ns), "2026-03-01T08:15:30.000000001+00:00");
}

}  // namespace
}  // namespace zv::sync
