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

// Every text this system or a peer has stored is written back unchanged, and
// a text read with an offset or another fraction length gets its one written
// form; the milliseconds are those a sync manifest records.
TEST(Timestamp, StoredTextsAreWrittenBackUnchanged) {
  struct {
    const char* stored;
    const char* written;  // nullptr: the stored text itself
    std::int64_t epoch_ms;
  } cases[] = {
      {"2026-12-21T10:26:33Z", nullptr, 1'797'848'793'000},
      {"2026-12-21T10:26:33.125Z", nullptr, 1'797'848'793'125},
      {"2026-12-21T10:26:33.000125Z", nullptr, 1'797'848'793'000},
      {"2026-12-21T10:26:33.123456789Z", nullptr, 1'797'848'793'123},
      {"2026-12-21T10:26:33.100000001Z", nullptr, 1'797'848'793'100},
      {"1970-01-01T00:00:00Z", nullptr, 0},
      {"1970-01-01T00:00:00.001Z", nullptr, 1},
      {"1969-12-31T23:59:59.999Z", nullptr, -1},
      {"1969-12-31T23:59:59.999999999Z", nullptr, -1},
      {"1969-07-20T20:17:40Z", nullptr, -14'182'940'000},
      {"2024-02-29T23:59:59.999999999Z", nullptr, 1'709'251'199'999},
      {"2000-01-01T00:00:00Z", nullptr, 946'684'800'000},
      {"1900-03-01T00:00:00Z", nullptr, -2'203'891'200'000},
      {"1677-09-22T00:00:00Z", nullptr, -9'223'286'400'000},
      {"2262-04-11T00:00:00Z", nullptr, 9'223'286'400'000},
      {"2026-12-21T10:26:33.120Z", nullptr, 1'797'848'793'120},
      {"2026-12-21T10:26:33.12Z", "2026-12-21T10:26:33.120Z", 1'797'848'793'120},
      {"2026-12-21T10:26:33.000Z", "2026-12-21T10:26:33Z", 1'797'848'793'000},
      {"2026-12-21T10:26:33.123000Z", "2026-12-21T10:26:33.123Z", 1'797'848'793'123},
      {"2026-12-21T10:26:33.1234567891Z", "2026-12-21T10:26:33.123456789Z", 1'797'848'793'123},
      {"2026-12-21T10:26:33+00:00", "2026-12-21T10:26:33Z", 1'797'848'793'000},
      {"2026-12-21T10:26:33.250100+00:00", "2026-12-21T10:26:33.250100Z", 1'797'848'793'250},
      {"2026-12-21T18:26:33+08:00", "2026-12-21T10:26:33Z", 1'797'848'793'000},
      {"2026-12-21T00:26:33-10:00", "2026-12-21T10:26:33Z", 1'797'848'793'000},
      {"2027-01-01T07:59:59.5+08:00", "2026-12-31T23:59:59.500Z", 1'798'761'599'500},
      {"2026-12-21 10:26:33utc", "2026-12-21T10:26:33Z", 1'797'848'793'000},
      {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z", 1'483'228'800'000},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.stored);
    ASSERT_TRUE(t) << c.stored;
    const std::string written = c.written ? c.written : c.stored;
    EXPECT_EQ(format_rfc3339(*t), written) << c.stored;
    std::string numeric = written;
    numeric.replace(numeric.size() - 1, 1, "+00:00");
    EXPECT_EQ(format_rfc3339_numeric_offset(*t), numeric) << c.stored;
    EXPECT_EQ(duration_cast<milliseconds>(floor<milliseconds>(*t).time_since_epoch()).count(), c.epoch_ms) << c.stored;
    EXPECT_EQ(parse_rfc3339(written), t) << c.stored;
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
