// Placement arithmetic of capsules: the slim bars a folded tile becomes,
// 34 logical pixels high and 64 to 280 wide, docked at the left or right edge
// of a monitor's full rectangle (not its work area).
//
// A capsule counts, for its neighbours, as the strip of width `ov` at its
// right end; capsules keep 8 physical pixels between each other. All values
// are physical pixels; arithmetic is done in 64 bits and the results are
// held in the 32-bit ranges. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/window_bounds.h"
#include "platform/geometry.h"

namespace zv::desktop::tiles {

inline constexpr double kCapsuleHeight = 34;
inline constexpr double kCapsuleFoldedWidth = 64;
inline constexpr double kCapsuleWidest = 280;
inline constexpr std::int64_t kCapsuleGap = 8;

// The strip a capsule is placed in: its x and size, the overlap width, and
// the monitor's top and height.
struct CapsuleSlot {
  std::int32_t x = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t overlap = 0;
  std::int32_t monitor_y = 0;
  std::uint32_t monitor_height = 0;
};

// y kept between the monitor's top and the lowest y at which the capsule still ends on it.
std::int32_t keep_capsule_on_monitor(std::int64_t y, std::uint32_t height, std::int32_t monitor_y,
                                     std::uint32_t monitor_height);

// The monitor's left edge, or its right edge minus the width.
std::int32_t capsule_x(const platform::Monitor& monitor, bool left, std::uint32_t width);

// The nearer edge for a capsule of this width starting at the window's x:
// left when width / 2 + x lies left of the monitor's middle (halves truncated).
bool nearer_edge_is_left(const platform::Monitor& monitor, std::int32_t window_x, std::uint32_t width);

// The start y kept on the monitor when free; otherwise the nearest free slot
// one step (height + 8, at least 12) at a time, downward first and upward once
// the bottom is reached, for at most 24 rounds; the kept y when none is free.
std::int32_t find_free_capsule_y(const std::vector<WindowBounds>& others, const CapsuleSlot& slot, std::int32_t y);

// The free y, pulled to 8 pixels below or above the nearest neighbour whose
// strip overlaps this one's when such a slot lies within max(17, height / 2).
std::int32_t snap_capsule_y(const std::vector<WindowBounds>& others, const CapsuleSlot& slot, std::int32_t y);

// One step of a capsule animation: the size, and the position when moving.
struct CapsuleFrame {
  platform::PhysicalSize size;
  std::optional<platform::PhysicalPosition> position;
  bool operator==(const CapsuleFrame&) const = default;
};

inline constexpr int kCapsuleAnimationSteps = 12;

// The twelve eased steps (ease-out cubic) from the start to the target, then
// the target once more: thirteen frames.
std::vector<CapsuleFrame> capsule_animation_frames(platform::PhysicalSize from_size,
                                                   platform::PhysicalPosition from_position, const WindowBounds& target,
                                                   bool move);

}  // namespace zv::desktop::tiles
