// Window geometry: physical (device) pixels and logical pixels.
//
// Window descriptions and size settings are logical; window positions, sizes
// and monitor areas read from a window are physical. Logical times the scale
// factor gives physical. Plain values.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace zv::platform {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// The pointer's position on the virtual screen, physical pixels.
struct CursorPosition {
  double x = 0;
  double y = 0;
  bool operator==(const CursorPosition&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;  // the whole monitor
  PhysicalSize size;
  PhysicalPosition work_position;  // without panels and docks
  PhysicalSize work_size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// A pixel value rounded to the nearest whole pixel and held in range: NaN
// gives 0, and a size is never negative.
inline std::int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

inline std::uint32_t to_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  v = std::round(v);
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace zv::platform
