// A monitor for geometry tests: `width` x `height` physical pixels at (`x`, 0)
// whose work area is all of it but a 40 px panel along its bottom edge.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/geometry.h"

namespace zv::test_support {

inline platform::Monitor monitor_with_panel(std::int32_t x, std::uint32_t width, std::uint32_t height,
                                            double scale = 1.0, std::string name = "fake") {
  platform::Monitor m;
  m.name = std::move(name);
  m.position = {x, 0};
  m.size = {width, height};
  m.work_position = m.position;
  m.work_size = {width, height - 40};
  m.scale_factor = scale;
  return m;
}

}  // namespace zv::test_support
