// UTC instants with nanosecond precision and their RFC 3339 text.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <ratio>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/json/json.h"

namespace zv::core {

// A UTC instant to the nanosecond, from 0000-01-01T00:00:00Z to
// 9999-12-31T23:59:59.999999999Z: every instant whose RFC 3339 text has a
// four-digit year. (A nanosecond count in 64 bits would hold only the years
// 1677 to 2262.) It is the whole seconds since 1970 and the nanoseconds past
// them. Construction and arithmetic hold the result within that range: a
// result beyond an end is that end. A plain value; any thread.
class Timestamp {
 public:
  // 1970-01-01T00:00:00Z.
  constexpr Timestamp() = default;
  // The instant `since_epoch` after 1970-01-01T00:00:00Z (before it when negative).
  template <class Rep, class Period>
  constexpr explicit Timestamp(std::chrono::duration<Rep, Period> since_epoch) {
    *this += since_epoch;
  }
  // The same instant as a time point of the system clock.
  template <class Duration>
  constexpr Timestamp(std::chrono::sys_time<Duration> t) : Timestamp(t.time_since_epoch()) {}

  static constexpr Timestamp min() { return Timestamp(kMinSeconds, 0); }
  static constexpr Timestamp max() { return Timestamp(kMaxSeconds, 999'999'999); }

  // The whole second the instant lies in, and the nanoseconds past it (0 to 999,999,999).
  constexpr std::chrono::sys_seconds seconds() const {
    return std::chrono::sys_seconds{std::chrono::seconds{seconds_}};
  }
  constexpr std::chrono::nanoseconds subseconds() const { return std::chrono::nanoseconds{nanos_}; }
  // Milliseconds since 1970-01-01T00:00:00Z, rounded down.
  constexpr std::int64_t epoch_milliseconds() const { return seconds_ * 1000 + nanos_ / 1'000'000; }

  friend constexpr auto operator<=>(const Timestamp&, const Timestamp&) = default;

  template <class Rep, class Period>
  constexpr Timestamp& operator+=(std::chrono::duration<Rep, Period> d) {
    const auto [s, ns] = split(d);
    *this = normalised(seconds_ + s, nanos_ + ns);
    return *this;
  }
  template <class Rep, class Period>
  constexpr Timestamp& operator-=(std::chrono::duration<Rep, Period> d) {
    const auto [s, ns] = split(d);
    *this = normalised(seconds_ - s, nanos_ - ns);
    return *this;
  }
  template <class Rep, class Period>
  friend constexpr Timestamp operator+(Timestamp t, std::chrono::duration<Rep, Period> d) {
    return t += d;
  }
  template <class Rep, class Period>
  friend constexpr Timestamp operator-(Timestamp t, std::chrono::duration<Rep, Period> d) {
    return t -= d;
  }
  // The time from `b` to `a`; beyond the 292 years that nanoseconds count in
  // 64 bits it is the largest (or smallest) count, which every comparison
  // with a shorter span still answers right.
  friend constexpr std::chrono::nanoseconds operator-(Timestamp a, Timestamp b) {
    constexpr std::int64_t kMaxWholeSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
    const std::int64_t s = a.seconds_ - b.seconds_;
    if (s > kMaxWholeSeconds) return std::chrono::nanoseconds::max();
    if (s < -kMaxWholeSeconds) return std::chrono::nanoseconds::min();
    return std::chrono::nanoseconds{s * 1'000'000'000 + (a.nanos_ - b.nanos_)};
  }

 private:
  // 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z in seconds since 1970.
  static constexpr std::int64_t kMinSeconds = -62'167'219'200;
  static constexpr std::int64_t kMaxSeconds = 253'402'300'799;
  // Any step beyond this is beyond the whole range; it keeps the sums below in 64 bits.
  static constexpr std::int64_t kStepLimit = 1'000'000'000'000'000;

  constexpr Timestamp(std::int64_t seconds, std::int64_t nanos) : seconds_(seconds), nanos_(nanos) {}

  // `d` as whole seconds (rounded down, held to ±kStepLimit) and the
  // nanoseconds past them.
  template <class Rep, class Period>
  static constexpr std::pair<std::int64_t, std::int64_t> split(std::chrono::duration<Rep, Period> d) {
    static_assert(std::is_integral_v<Rep>, "a whole count of its unit");
    static_assert(Period::den == 1 || (Period::num == 1 && 1'000'000'000 % Period::den == 0),
                  "a unit that is a whole number of nanoseconds");
    std::int64_t count = 0;
    if (std::cmp_greater(d.count(), std::numeric_limits<std::int64_t>::max())) {
      count = std::numeric_limits<std::int64_t>::max();
    } else {
      count = static_cast<std::int64_t>(d.count());
    }
    if constexpr (Period::den == 1) {
      const std::int64_t per = Period::num;
      if (count > kStepLimit / per) return {kStepLimit, 0};
      if (count < -kStepLimit / per) return {-kStepLimit, 0};
      return {count * per, 0};
    } else {
      const std::int64_t per = Period::den;
      std::int64_t s = count / per, rest = count % per;
      if (rest < 0) {
        s -= 1;
        rest += per;
      }
      return {s, rest * (1'000'000'000 / per)};
    }
  }

  // Seconds and nanoseconds (each within a few seconds' worth of a carry) made
  // canonical and held to the range.
  static constexpr Timestamp normalised(std::int64_t seconds, std::int64_t nanos) {
    seconds += nanos / 1'000'000'000;
    nanos %= 1'000'000'000;
    if (nanos < 0) {
      seconds -= 1;
      nanos += 1'000'000'000;
    }
    if (seconds < kMinSeconds) return min();
    if (seconds > kMaxSeconds) return max();
    return Timestamp(seconds, nanos);
  }

  std::int64_t seconds_ = 0;
  std::int64_t nanos_ = 0;
};

Timestamp now_utc();

// "2026-12-21T10:26:33Z", with ".125", ".123456" or ".123456789" before the Z
// when the sub-second part is not zero (3, 6 or 9 digits, the fewest exact).
std::string format_rfc3339(Timestamp t);
// The same text with the offset written "+00:00" instead of "Z".
std::string format_rfc3339_numeric_offset(Timestamp t);

// Accepts "Z", "+hh:mm"/"-hh:mm" or "UTC" (any case) offsets, "T", "t" or a
// space between date and time, and any number of fraction digits (those past
// the ninth are dropped). The result is the same instant in UTC; a text whose
// instant lies outside the range a Timestamp holds (a year 0000 with a
// positive offset, or 9999 with a negative one) reads as invalid.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

// JSON forms of a timestamp field.
json::Result<Timestamp> read_timestamp(const json::Value& v);
void write_json(json::Writer& w, const Timestamp& t);

// Local calendar date "%Y-%m-%d" of an instant in the local time zone.
std::string local_date_text(Timestamp t);

}  // namespace zv::core
