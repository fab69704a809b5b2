// Window geometry: physical (device) pixels and logical pixels.
//
// Window descriptions and size settings are logical; window positions, sizes
// and monitor areas read from a window are physical. Logical times the scale
// factor gives physical. Plain values.
#pragma once

#include <cstdint>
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
  PhysicalPosition position;       // the whole monitor
  PhysicalSize size;
  PhysicalPosition work_position;  // without panels and docks
  PhysicalSize work_size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

}  // namespace zv::platform
