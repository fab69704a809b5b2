/*
 * Converts window rectangles to and from JSON and holds the pure arithmetic and text helpers
 * behind window sizes, labels and page addresses.
 */
#include "desktop/window_bounds.h"

#include <cmath>
#include <limits>

#include "core/text/percent.h"

namespace zv::desktop {

namespace {

// Reads at 64 bits first and compares the range before narrowing, so 2147483648 is refused instead
// of wrapping to a negative coordinate, while -1920 passes.
json::Result<std::int32_t> read_i32(const json::Value& v) {
  auto n = json::read_i64(v);
  if (!n) return std::unexpected(n.error());
  if (*n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(json::invalid_value(v, v.describe(), "i32"));
  }
  return static_cast<std::int32_t>(*n);
}

const json::RecordSpec<WindowBounds>& bounds_spec() {
  static const json::RecordSpec<WindowBounds> spec{
      "WindowBounds",
      {json::field_of<WindowBounds, std::int32_t>("x", &WindowBounds::x, true, read_i32),
       json::field_of<WindowBounds, std::int32_t>("y", &WindowBounds::y, true, read_i32),
       json::field_of<WindowBounds, std::uint32_t>("width", &WindowBounds::width, true, json::read_u32),
       json::field_of<WindowBounds, std::uint32_t>("height", &WindowBounds::height, true, json::read_u32)},
      4};
  return spec;
}

}  // namespace

// The length is checked before the record reader runs, so [1, 2, 3] fails with a length error
// naming 3 rather than with a complaint about one field.
json::Result<WindowBounds> read_window_bounds(const json::Value& v) {
  if (v.is_array() && v.as_array().size() != 4) {
    return std::unexpected(json::invalid_length(v, v.as_array().size(), "an array of 4 numbers"));
  }
  return json::read_record(v, bounds_spec());
}

void write_json(json::Writer& w, const WindowBounds& b) {
  w.begin_object()
      .field("x", static_cast<std::int64_t>(b.x))
      .field("y", static_cast<std::int64_t>(b.y))
      .field("width", b.width)
      .field("height", b.height)
      .end_object();
}

std::uint32_t physical_size(double logical, double scale) { return platform::to_u32(logical * scale); }
std::int32_t physical_coord(double logical, double scale) { return platform::to_i32(logical * scale); }

double logical_length(double physical, double scale) {
  // Written as a negated comparison so that NaN is caught too; an infinite scale also counts as 1.
  // At scale 1.5, 495 pixels give 330 and 101 give 67.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
  return std::round(physical / scale);
}

// Works byte by byte, so a character of two UTF-8 bytes becomes two hyphens. "a b/c!" turns into
// "a-b-c-" and then "a-b-c".
std::string label_safe_id(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    out.push_back(keep ? c : '-');
  }
  std::size_t first = out.find_first_not_of('-');
  // Text with nothing but replaced characters or hyphens ends here as an empty label; substr would
  // throw if it were given npos as its start.
  if (first == std::string::npos) return {};
  std::size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::string page_address(std::string_view view, const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out = "index.html?view=";
  out += core::percent_encode(view);
  for (const auto& [key, value] : params) {
    out.push_back('&');
    out += core::percent_encode(key);
    out.push_back('=');
    out += core::percent_encode(value);
  }
  return out;
}

}  // namespace zv::desktop
