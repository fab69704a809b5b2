/*
 * Converts Timestamp values to RFC 3339 text and back, and carries that text through JSON. The
 * JSON writer uses the same formatter as other callers, and the JSON reader turns the parser's
 * empty result into an error. Text is written in UTC; only the local date depends on the machine's
 * time zone.
 */
#include "core/time.h"

#include <ctime>

#include <fmt/format.h>

namespace zv::core {

using namespace std::chrono;

Timestamp now_utc() { return Timestamp(system_clock::now()); }

std::string format_rfc3339(Timestamp t) {
  const sys_seconds secs = t.seconds();
  // Rounding down, not toward zero, keeps the time of day non-negative before 1970: second -1
  // falls on 1969-12-31 with 86,399 seconds left, 23:59:59.
  const sys_days day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> tod{secs - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  const auto ns = t.subseconds().count();
  if (ns != 0) {
    // The coarsest exact unit is tried first: 120,000,000 ns becomes ".120", 1,500 ns becomes
    // ".000001500".
    if (ns % 1'000'000 == 0) {
      out += fmt::format(".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
      out += fmt::format(".{:06}", ns / 1'000);
    } else {
      out += fmt::format(".{:09}", ns);
    }
  }
  out.push_back('Z');
  return out;
}

std::string format_rfc3339_numeric_offset(Timestamp t) {
  std::string text = format_rfc3339(t);
  text.pop_back();  // the Z
  return text + "+00:00";
}

namespace {

// Reads exactly n decimal digits and writes out only on success. It checks its own bounds, so it
// may be called before the text's length is known.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<Timestamp> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The length test must come before s[4]: it covers the fixed positions read up to the seconds.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d)) {
    return std::nullopt;
  }
  char sep = s[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    // The first digit is worth 100,000,000 ns, so ".5" gives 500,000,000. After nine digits the
    // scale has reached 0 and further digits add nothing.
    std::int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  std::string_view zone = s.substr(pos);
  int offset_minutes = 0;
  if (zone == "Z" || zone == "z" || iequals(zone, "UTC")) {
    offset_minutes = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh, om;
    if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // Local time is ahead of UTC for a positive offset, so the offset is subtracted below:
    // "10:00:00-05:30" gives -330 minutes and becomes 15:30 UTC.
    offset_minutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Two digits can still name an impossible date such as 02-30, which ok() rejects.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  // A leap second (60) reads as the first second of the next minute.
  const sys_seconds at = sys_days{ymd} + hours{h} + minutes{mi} + seconds{se} - minutes{offset_minutes};
  // This test has to precede the construction of the result, since Timestamp would silently hold
  // an outside instant to the nearest end.
  if (at < Timestamp::min().seconds() || at > Timestamp::max().seconds()) return std::nullopt;
  return Timestamp(at) + nanoseconds{nanos};
}

json::Result<Timestamp> read_timestamp(const json::Value& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "an RFC 3339 formatted date and time string"));
  auto t = parse_rfc3339(v.as_string());
  if (!t) return std::unexpected(json::custom_error(v, "input contains invalid characters"));
  return *t;
}

void write_json(json::Writer& w, const Timestamp& t) { w.string(format_rfc3339(t)); }

std::string local_date_text(Timestamp t) {
  std::time_t secs = static_cast<std::time_t>(t.seconds().time_since_epoch().count());
  std::tm tm{};
  // Fills the caller's own tm rather than a shared buffer. Years there count from 1900 and months
  // from 0, hence the additions below.
  localtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace zv::core
