/*
 * Holds Timestamp to one text form per instant: RFC 3339 text is parsed into UTC, written back and
 * compared, along with its milliseconds since 1970. The tables run from the usual fraction lengths
 * and offsets to the first and last instants of the years 0000 to 9999, where parsing fails but
 * arithmetic stops at the limit. The last test takes the same conversion through JSON.
 */
#include "core/time.h"

#include <gtest/gtest.h>

namespace zv::core {
namespace {

using namespace std::chrono;

}  // namespace

// Stands in zv::core itself, between the two unnamed namespaces, because googletest finds it by
// argument-dependent lookup, which does not search an unnamed namespace nested there.
void PrintTo(const Timestamp& t, std::ostream* out) { *out << format_rfc3339(t); }

namespace {

// The fraction has 0, 3, 6 or 9 digits, the shortest of these that loses nothing. 123 ms + 456700
// ns is 123456.7 microseconds, so six digits are too few and the text ends in .123456700.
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
  // The offset is subtracted to reach UTC: 16:15:30 at +08:00 and 03:45:30 at -04:30 are both
  // 08:15:30.
  Timestamp want = sys_days{2024y / March / 5} + 8h + 15min + 30s;
  for (const char* text : {"2024-03-05T16:15:30+08:00", "2024-03-05 08:15:30Z", "2024-03-05t08:15:30z",
                           "2024-03-05T08:15:30UTC", "2024-03-05T03:45:30-04:30", "2024-03-05T08:15:30.000Z"}) {
    auto t = parse_rfc3339(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(*t, want) << text;
  }
  // A missing offset, an offset without its colon, a point without digits and a day the month
  // lacks are each refused rather than guessed at.
  for (const char* bad : {"", "2024-03-05", "2024-03-05T08:15:30", "2024-02-30T00:00:00Z", "2024-03-05T24:00:00Z",
                          "2024-03-05T08:15:30+0800", "2024-03-05T08:15:30.Z", "yesterday", "+10000-01-01T00:00:00Z",
                          "-0001-01-01T00:00:00Z", "10000-01-01T00:00:00Z",
                          // instants whose UTC text would need a year before 0000 or after 9999
                          "0000-01-01T00:00:00+00:01", "9999-12-31T23:59:59-00:01", "9999-12-31T23:59:60Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

// Every year a four-digit text can name is held to the nanosecond, in order,
// also those a 64-bit count of nanoseconds cannot (before 1677, after 2262).
TEST(Timestamp, HoldsEveryFourDigitYear) {
  // epoch_ms is rounded down, not towards zero: the last nanosecond of year 0099 gives ...200'001
  // below zero, one more than the second that follows it. The 1677 and 2262 rows lie a fraction of
  // a second outside what 64-bit nanoseconds reach.
  struct {
    const char* text;
    const char* written;  // nullptr: the text itself
    std::int64_t epoch_ms;
  } cases[] = {
      {"0000-01-01T00:00:00Z", nullptr, -62'167'219'200'000},
      {"0000-01-01T08:00:00.5+08:00", "0000-01-01T00:00:00.500Z", -62'167'219'199'500},
      {"0000-02-29T12:00:00Z", nullptr, -62'162'078'400'000},
      {"0050-06-01T08:00:00Z", nullptr, -60'576'220'800'000},
      {"0099-12-31T23:59:59.999999999Z", nullptr, -59'011'459'200'001},
      {"1013-03-01T08:00:00Z", nullptr, -30'194'870'400'000},
      {"1600-02-29T12:00:00.000000001Z", nullptr, -11'670'955'200'000},
      {"1677-09-21T00:12:43Z", nullptr, -9'223'372'037'000},
      {"2262-04-11T23:47:17Z", nullptr, 9'223'372'037'000},
      {"2300-01-01T09:00:00Z", nullptr, 10'413'824'400'000},
      {"4052-01-01T00:00:00Z", nullptr, 65'701'584'000'000},
      {"9999-12-31T15:59:59.999-08:00", "9999-12-31T23:59:59.999Z", 253'402'300'799'999},
      {"9999-12-31T23:59:59.999999999Z", nullptr, 253'402'300'799'999},
  };
  // The rows are in ascending order, and each instant is compared with the one before it; a new
  // row has to go in its place by time.
  std::optional<Timestamp> previous;
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(format_rfc3339(*t), c.written ? c.written : c.text);
    EXPECT_EQ(t->epoch_milliseconds(), c.epoch_ms) << c.text;
    if (previous) {
      EXPECT_LT(*previous, *t) << c.text;
    }
    previous = t;
  }
  EXPECT_EQ(format_rfc3339(Timestamp::min()), "0000-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339(Timestamp::max()), "9999-12-31T23:59:59.999999999Z");
}

// Steps and differences keep to the range and to whole nanoseconds: before
// 1970 the sub-second part still counts forward from the second.
TEST(Timestamp, ArithmeticStaysInRange) {
  // One nanosecond before 1970 is held as second -1 plus 999999999 ns. Likewise -5 s + 1.5 s is
  // -3.5 s, written as second 56 plus .500.
  EXPECT_EQ(format_rfc3339(Timestamp{-1ns}), "1969-12-31T23:59:59.999999999Z");
  EXPECT_EQ(format_rfc3339(Timestamp{-5s} + 1500ms), "1969-12-31T23:59:56.500Z");
  EXPECT_EQ(format_rfc3339(Timestamp{sys_days{2024y / February / 28}} + days{1} + 23h), "2024-02-29T23:00:00Z");
  // Sums stop at the limits instead of wrapping. hours::max() below would overflow if it were
  // first turned into nanoseconds.
  EXPECT_EQ(Timestamp::max() + 1ns, Timestamp::max());
  EXPECT_EQ(Timestamp::min() - 1h, Timestamp::min());
  EXPECT_EQ(Timestamp{} + hours::max(), Timestamp::max());
  // Two steps of about 292 years each: the total no longer fits one 64-bit count of nanoseconds,
  // yet the result is exact to the last digit.
  EXPECT_EQ(Timestamp{} - nanoseconds::max() - nanoseconds::max(), *parse_rfc3339("1385-06-12T00:25:26.290448386Z"));
  const Timestamp far = *parse_rfc3339("2300-01-01T00:00:00Z");
  // Both instants lie past 2262, but their difference is small enough to come out exactly.
  EXPECT_EQ((far + 90 * 24h) - far, 90 * 24h);
  // A difference is a 64-bit count of nanoseconds, so 2300 years do not fit and the result stops
  // at the largest value, or at the smallest when the order is reversed.
  EXPECT_EQ(far - Timestamp::min(), nanoseconds::max());
  EXPECT_EQ(Timestamp::min() - far, nanoseconds::min());
  EXPECT_EQ(Timestamp{-1ns} - Timestamp{1ns}, -2ns);
  EXPECT_EQ(Timestamp{sys_time<nanoseconds>{-1ns}}, Timestamp{-1ns});
}

// Every text this system or a peer has stored is written back unchanged, and
// a text read with an offset or another fraction length gets its one written
// form; the milliseconds are those a sync manifest records.
TEST(Timestamp, StoredTextsAreWrittenBackUnchanged) {
  // Rows with nullptr must survive unchanged; the others show what is normalized. A fraction of
  // .12 grows to .120, .000 disappears, a tenth digit is dropped, and second 60 becomes the first
  // second of the next year.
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
    // The written form ends in "Z", so swapping that one character for "+00:00" gives the text
    // expected from the numeric variant.
    numeric.replace(numeric.size() - 1, 1, "+00:00");
    EXPECT_EQ(format_rfc3339_numeric_offset(*t), numeric) << c.stored;
    EXPECT_EQ(t->epoch_milliseconds(), c.epoch_ms) << c.stored;
    // Reading the written form again must give the same instant, so a second round of storing
    // changes nothing further.
    EXPECT_EQ(parse_rfc3339(written), t) << c.stored;
  }
}

TEST(Timestamp, JsonFieldRefusesNonText) {
  auto v = json::parse(R"({"t":5})");
  ASSERT_TRUE(v);
  // The JSON itself is valid; it is the number 5 in place of a string that makes the read fail.
  EXPECT_FALSE(read_timestamp(v->as_object()[0].value));
  auto ok = json::parse(R"("2024-03-05T16:15:30+08:00")");
  ASSERT_TRUE(ok);
  auto t = read_timestamp(*ok);
  ASSERT_TRUE(t);
  json::Writer w;
  write_json(w, *t);
  // The offset is not kept: 16:15:30+08:00 goes out as a quoted UTC text.
  EXPECT_EQ(w.text(), "\"2024-03-05T08:15:30Z\"");
}

}  // namespace
}  // namespace zv::core
