// Window rectangles and the small conversions every desktop window uses.
//
// WindowBounds is a window's outer position and size in physical pixels. Its
// JSON form is {"x","y","width","height"} (also read from an array of exactly
// four numbers); each must be a JSON integer within its type's range.
// Logical values become physical by multiplying by the scale factor and
// rounding to the nearest pixel, halves away from zero, then clamping into the
// 32-bit ranges (NaN is 0); physical becomes logical by dividing. All pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "platform/geometry.h"

namespace zv::desktop {

struct WindowBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowBounds&) const = default;
};

json::Result<WindowBounds> read_window_bounds(const json::Value& v);
void write_json(json::Writer& w, const WindowBounds& b);

// A logical length times the scale factor, as a physical size or coordinate.
std::uint32_t physical_size(double logical, double scale);
std::int32_t physical_coord(double logical, double scale);
// A physical length divided by the scale factor (a scale that is not above 0 counts as 1).
double logical_length(double physical, double scale);

// The label form of a text: every character other than an ASCII letter, digit,
// '_' or '-' becomes '-', then leading and trailing '-' are removed.
std::string label_safe_id(std::string_view text);

// "index.html?view=VIEW&k1=v1&...": every value percent-encoded (all but ASCII
// letters, digits and -._~), so a value holding '&', '#' or '=' stays one value.
std::string page_address(std::string_view view, const std::vector<std::pair<std::string, std::string>>& params = {});

}  // namespace zv::desktop
