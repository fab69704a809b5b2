/*
 * Checks where log_line sends its lines: to standard error by default, or to the innermost living
 * ScopedLogSink. The sink in force is shared by the worker threads too, so each sink here lives no
 * longer than its own scope.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zv::core {
namespace {

TEST(Log, WritesEachLineWithItsNewlineToStandardError) {
  ::testing::internal::CaptureStderr();
  log_line("first line");
  log_line("");
  // The explicit length 8 carries the NUL along; built from the bare literal, the view would end
  // at "cut". The expected text is 11 + 1 + 9 = 21 bytes.
  log_line(std::string_view("cut\0kept", 8));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("first line\n\ncut\0kept\n", 21));
}

TEST(Log, AScopedSinkTakesTheLinesUntilItEnds) {
  std::vector<std::string> outer;
  std::vector<std::string> inner;
  {
    ScopedLogSink take_outer([&](std::string_view line) { outer.emplace_back(line); });
    log_line("one");
    {
      ScopedLogSink take_inner([&](std::string_view line) { inner.emplace_back(line); });
      log_line("two");
    }
    log_line("three");
  }
  EXPECT_EQ(outer, (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"two"}));
  ::testing::internal::CaptureStderr();
  log_line("back on stderr");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "back on stderr\n");
}

TEST(Log, LinesFromManyThreadsArriveWhole) {
  std::vector<std::string> lines;
  // The callback appends without a lock, so the test relies on log_line calling the sink for one
  // line at a time.
  ScopedLogSink take([&](std::string_view line) { lines.emplace_back(line); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) log_line("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(lines.size(), 400u);
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("thread ")) << line;
}

}  // namespace
}  // namespace zv::core
