/*
 * Computes where a capsule goes on its monitor and the frames that lead it there. A wanted y is
 * first clamped to the monitor, then moved off occupied places by find_free_capsule_y, and
 * snap_capsule_y may pull that result to a neat gap beside a neighbour. Nothing is stored between
 * calls: the neighbours' rectangles and the slot come in as arguments.
 */
#include "desktop/tiles/capsule_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zv::desktop::tiles {

namespace {

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The outer max keeps the upper limit from falling below the monitor's top, which std::clamp
// requires. A 34 pixel capsule on a 30 pixel monitor at 0 would give -4, and gives 0 instead.
std::int64_t lowest_y(std::uint32_t height, std::int32_t monitor_y, std::uint32_t monitor_height) {
  return std::max<std::int64_t>(monitor_y, std::int64_t(monitor_y) + monitor_height - height);
}

// No other capsule overlaps the slot's strip at p.
bool is_free(const std::vector<WindowBounds>& others, const CapsuleSlot& s, std::int64_t p) {
  // Only the slot's last overlap pixels count, against the neighbour's whole width: x 1640, width
  // 280 and overlap 64 test the columns from 1856 to 1920. Edges that merely touch do not overlap.
  const std::int64_t right = std::int64_t(s.x) + s.width;
  return std::none_of(others.begin(), others.end(), [&](const WindowBounds& r) {
    return r.y < p + s.height && r.x < right && right - s.overlap < std::int64_t(r.x) + r.width &&
           p < std::int64_t(r.y) + r.height;
  });
}

}  // namespace

std::int32_t keep_capsule_on_monitor(std::int64_t y, std::uint32_t height, std::int32_t monitor_y,
                                     std::uint32_t monitor_height) {
  return clamp_i32(std::clamp<std::int64_t>(y, monitor_y, lowest_y(height, monitor_y, monitor_height)));
}

std::int32_t capsule_x(const platform::Monitor& monitor, bool left, std::uint32_t width) {
  if (left) return monitor.position.x;
  return clamp_i32(std::int64_t(monitor.position.x) + monitor.size.width - width);
}

bool nearer_edge_is_left(const platform::Monitor& monitor, std::int32_t window_x, std::uint32_t width) {
  // With a monitor from 0 to 1920, a 64 wide capsule at x 900 has its middle at 932, below 960,
  // and goes left.
  return std::int64_t(width / 2) + window_x < std::int64_t(monitor.position.x) + monitor.size.width / 2;
}

std::int32_t find_free_capsule_y(const std::vector<WindowBounds>& others, const CapsuleSlot& slot, std::int32_t y) {
  const std::int64_t top = slot.monitor_y;
  const std::int64_t bottom = lowest_y(slot.height, slot.monitor_y, slot.monitor_height);
  const std::int64_t y0 = std::clamp<std::int64_t>(y, top, bottom);
  if (others.empty() || is_free(others, slot, y0)) return clamp_i32(y0);
  const std::int64_t step = std::max<std::int64_t>(std::int64_t(slot.height) + kCapsuleGap, 12);
  std::int64_t c = y0;
  // Each round tries below before above from the same c. From y 100 with a height of 34 the step
  // is 42, so the first round tests 142 and then 58, as far as both lie on the monitor.
  for (int round = 0; round < 24; ++round) {
    const std::int64_t down = c + step;
    const std::int64_t up = c - step;
    if (down <= bottom) {
      if (is_free(others, slot, down)) return clamp_i32(down);
      if (up >= top && is_free(others, slot, up)) return clamp_i32(up);
      c = down;
    } else {
      if (up >= top && is_free(others, slot, up)) return clamp_i32(up);
      c = up;
    }
    if (c > bottom || c < top) break;
  }
  return clamp_i32(y0);
}

std::int32_t snap_capsule_y(const std::vector<WindowBounds>& others, const CapsuleSlot& slot, std::int32_t y) {
  const std::int64_t free = find_free_capsule_y(others, slot, y);
  // A height of 34 gives a reach of 17, a height of 68 gives 34.
  const std::int64_t reach = std::max<std::int64_t>(17, slot.height / 2);
  const std::int64_t right = std::int64_t(slot.x) + slot.width;
  const std::int64_t band = std::min(slot.width, slot.overlap);
  std::optional<std::int64_t> best;
  std::int64_t best_distance = 0;
  for (const WindowBounds& r : others) {
    const std::int64_t r_right = std::int64_t(r.x) + r.width;
    const std::int64_t r_band = std::min(r.width, slot.overlap);
    if (!(r_right - r_band < right && right - band < r_right)) continue;
    const std::int64_t below = std::int64_t(r.y) + r.height + kCapsuleGap;
    const std::int64_t above = std::int64_t(r.y) - slot.height - kCapsuleGap;
    // For a neighbour at y 100 and both heights 34, the candidates are 142 and 58. A free y of 150
    // is 8 away from the first and snaps to 142; the second is 92 away and out of reach.
    for (std::int64_t candidate : {below, above}) {
      const std::int64_t distance = candidate > free ? candidate - free : free - candidate;
      if (distance > reach) continue;
      // The strict comparison keeps the earlier candidate on a tie.
      if (!best || distance < best_distance) {
        best = candidate;
        best_distance = distance;
      }
    }
  }
  if (!best) return clamp_i32(free);
  // A candidate beside a neighbour near the edge can lie beyond the monitor, so it is clamped
  // again.
  return keep_capsule_on_monitor(*best, slot.height, slot.monitor_y, slot.monitor_height);
}

std::vector<CapsuleFrame> capsule_animation_frames(platform::PhysicalSize from_size,
                                                   platform::PhysicalPosition from_position, const WindowBounds& target,
                                                   bool move) {
  auto between = [](double from, double to, double e) { return from + (to - from) * e; };
  std::vector<CapsuleFrame> frames;
  for (int i = 1; i <= kCapsuleAnimationSteps; ++i) {
    const double t = double(i) / kCapsuleAnimationSteps;
    // Most of the way is covered early: step 6 of 12 gives t 0.5 and e 0.875, so a width going
    // from 280 to 64 is already at 91.
    const double e = 1 - std::pow(1 - t, 3);
    CapsuleFrame f;
    f.size = {platform::to_u32(between(from_size.width, target.width, e)),
              platform::to_u32(between(from_size.height, target.height, e))};
    if (move) {
      f.position = platform::PhysicalPosition{platform::to_i32(between(from_position.x, target.x, e)),
                                              platform::to_i32(between(from_position.y, target.y, e))};
    }
    frames.push_back(f);
  }
  CapsuleFrame last{{target.width, target.height}, std::nullopt};
  if (move) last.position = platform::PhysicalPosition{target.x, target.y};
  frames.push_back(last);
  return frames;
}

}  // namespace zv::desktop::tiles
