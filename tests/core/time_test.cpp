#include "core/time.h"

#include <gtest/gtest.h>

namespace zv::core {
namespace {

using namespace std::chrono;

TEST(Timestamp, WritesTheFewestExactFractionDigits) {
  Timestamp base = sys_days{2026y / December / 21} + 10h + 26min + 33s;
  struct {
    nanoseconds sub;
    const char* text;
  } cases[] = {
      {0ns, "2026-12-21T10:26:33Z"},
      {125ms, "2026-12-21T10:26:33.125Z"},
      {123456us, "2026-12-21T10:26:33.123456Z"},
      {123ms + 456700ns, "2026-12-21T10:26:33.123456700Z"},
      {1ns, "2026-12-21T10:26:33.000000001Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(base + c.sub), c.text);
    auto back = parse_rfc3339(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, base + c.sub);
  }
}

TEST(Timestamp, ReadsOffsetsAndSeparatorsIntoUtc) {
  Timestamp want = sys_days{2024y / March / 5} + 8h + 15min + 30s;
  for (const char* text : {"2024-03-05T16:15:30+08:00", "2024-03-05 08:15:30Z", "2024-03-05t08:15:30z",
                           "2024-03-05T08:15:30UTC", "2024-03-05T03:45:30-04:30", "2024-03-05T08:15:30.000Z"}) {
    auto t = parse_rfc3339(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(*t, want) << text;
  }
  for (const char* bad : {"", "2024-03-05", "2024-03-05T08:15:30", "2024-02-30T00:00:00Z", "2024-03-05T24:00:00Z",
                          "2024-03-05T08:15:30+0800", "2024-03-05T08:15:30.Z", "yesterday",
                          // beyond the nanosecond clock's years, which would overflow it
                          "1013-03-01T08:00:00Z", "4052-01-01T00:00:00Z", "1677-09-21T00:12:43Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
  for (const char* edge : {"1677-09-22T00:00:00Z", "2262-04-11T00:00:00Z", "1970-01-01T00:00:00Z"}) {
    EXPECT_TRUE(parse_rfc3339(edge)) << edge;
  }
}

TEST(Timestamp, JsonFieldRefusesNonText) {
  auto v = json::parse(R"({"t":5})");
  ASSERT_TRUE(v);
  EXPECT_FALSE(read_timestamp(v->as_object()[0].value));
  auto ok = json::parse(R"("2024-03-05T16:15:30+08:00")");
  ASSERT_TRUE(ok);
  auto t = read_timestamp(*ok);
  ASSERT_TRUE(t);
  json::Writer w;
  write_json(w, *t);
  EXPECT_EQ(w.text(), "\"2024-03-05T08:15:30Z\"");
}

}  // namespace
}  // namespace zv::core
