/*
 * Turns parsed JSON values into C++ types, or into an Error that carries the line and column of
 * the value at fault. The read functions test the kind first, so the accessors run only on a
 * matching value. A wrong kind is reported through invalid_type, a number of the right kind but
 * outside the target range through invalid_value. Failures travel back as std::unexpected, and the
 * caller decides whether to go on.
 */
#include "core/json/json.h"

#include <fmt/format.h>

namespace zv::json {

Error invalid_type(const Value& v, std::string_view expected) {
  return Error{fmt::format("invalid type: {}, expected {}", v.describe(), expected), v.line(), v.column()};
}

Error invalid_value(const Value& v, std::string_view unexpected, std::string_view expected) {
  return Error{fmt::format("invalid value: {}, expected {}", unexpected, expected), v.line(), v.column()};
}

Error invalid_length(const Value& v, std::size_t len, std::string_view expected) {
  return Error{fmt::format("invalid length {}, expected {}", len, expected), v.line(), v.column()};
}

Error custom_error(const Value& v, std::string message) { return Error{std::move(message), v.line(), v.column()}; }

Result<std::string> read_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.as_string();
}

Result<bool> read_bool(const Value& v) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.as_bool();
}

Result<std::uint64_t> read_u64(const Value& v) {
  if (v.is_u64()) return v.as_u64();
  // Value::normalise_int makes non-negative integers unsigned, so after it a signed value is
  // negative: -1 is a range error here, while 1.5 falls through to a type error.
  if (v.is_i64()) return std::unexpected(invalid_value(v, v.describe(), "u64"));
  return std::unexpected(invalid_type(v, "u64"));
}

Result<std::uint32_t> read_u32(const Value& v) {
  if (v.is_u64()) {
    // The limit is tested before the cast, which would wrap silently: 4294967295 passes,
    // 4294967296 would become 0.
    if (v.as_u64() > 0xFFFFFFFFull) return std::unexpected(invalid_value(v, v.describe(), "u32"));
    return static_cast<std::uint32_t>(v.as_u64());
  }
  if (v.is_i64()) return std::unexpected(invalid_value(v, v.describe(), "u32"));
  return std::unexpected(invalid_type(v, "u32"));
}

Result<std::int64_t> read_i64(const Value& v) {
  if (v.is_i64()) return v.as_i64();
  if (v.is_u64()) {
    // The comparison is made in unsigned form, so 9223372036854775808 is refused instead of
    // turning negative in the cast below.
    if (v.as_u64() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::unexpected(invalid_value(v, v.describe(), "i64"));
    }
    return static_cast<std::int64_t>(v.as_u64());
  }
  return std::unexpected(invalid_type(v, "i64"));
}

// Integers are accepted too; above 2^53 as_double may round them.
Result<double> read_f64(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.as_double();
}

Result<std::vector<std::string>> read_string_list(const Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.as_array().size());
  for (const Value& item : v.as_array()) {
    auto s = read_string(item);
    // The first bad item ends the read. The error holds that item's position, not the array's, and
    // the strings read so far are dropped.
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

namespace detail {

std::string struct_expectation(std::string_view name, std::size_t count) {
  return fmt::format("struct {} with {} element{}", name, count, count == 1 ? "" : "s");
}

Error missing_field(const Value& at, std::string_view key) {
  return Error{fmt::format("missing field `{}`", key), at.line(), at.column()};
}

Error duplicate_field(std::uint32_t line, std::uint32_t column, std::string_view key) {
  return Error{fmt::format("duplicate field `{}`", key), line, column};
}

}  // namespace detail

}  // namespace zv::json
