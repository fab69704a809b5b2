// UTC instants with nanosecond precision and their RFC 3339 text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace zv::core {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

Timestamp now_utc();

// "2026-12-21T10:26:33Z", with ".125", ".123456" or ".123456789" before the Z
// when the sub-second part is not zero (3, 6 or 9 digits, the fewest exact).
std::string format_rfc3339(Timestamp t);
// The same text with the offset written "+00:00" instead of "Z".
std::string format_rfc3339_numeric_offset(Timestamp t);

// Accepts "Z", "+hh:mm"/"-hh:mm" or "UTC" (any case) offsets, "T", "t" or a
// space between date and time, and any number of fraction digits. The result
// is the same instant in UTC.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

// JSON forms of a timestamp field.
json::Result<Timestamp> read_timestamp(const json::Value& v);
void write_json(json::Writer& w, const Timestamp& t);

// Local calendar date "%Y-%m-%d" of an instant in the local time zone.
std::string local_date_text(Timestamp t);

}  // namespace zv::core
