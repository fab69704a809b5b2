/*
 * Works out where windows go, in 32-bit positions and sizes, from monitors, tiles and wished sizes
 * handed in as arguments; it moves no window and keeps no state. Sums of a position and a size are
 * made in 64 bits and brought back by sat_i32, so a value past the 32-bit range stops at its limit
 * instead of wrapping round. A new tile takes its place from default_tile_rect and can then be
 * moved down by avoid_tile_overlap. A recorded rectangle goes through clamp_restored_rect, which
 * picks a monitor and fits each axis with clamp_axis.
 */
#include "desktop/tiles/tile_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zv::desktop::tiles {

namespace {

std::int32_t sat_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t scaled(double v, double s) { return physical_coord(v, s); }

// Y grows downwards, so the lowest tile has the greatest y. An empty list gives the smallest
// 32-bit value, which is no position: callers test for an empty list first.
std::int32_t lowest_top(const std::vector<WindowBounds>& tiles) {
  std::int32_t top = std::numeric_limits<std::int32_t>::min();
  for (const auto& t : tiles) top = std::max(top, t.y);
  return top;
}

// The order of the arguments matters: t is an open tile, r the candidate, and the share is taken
// of r's area. With both 100 by 100 and level, a shift of 30 px leaves 7000 of 10000 covered and
// conflicts; a shift of 50 px leaves 5000 and does not.
bool conflicts(const WindowBounds& t, const WindowBounds& r) {
  auto near = [](std::int64_t a, std::int64_t b) { return std::llabs(a - b) <= 4; };
  if (near(t.x, r.x) && near(t.y, r.y) && near(t.width, r.width) && near(t.height, r.height)) return true;
  double area = double(r.width) * double(r.height);
  // An empty candidate has no area to take a share of, so for it the near-equal test above decides
  // alone.
  if (!(area > 0)) return false;
  std::int64_t left = std::max<std::int64_t>(t.x, r.x);
  std::int64_t right = std::min<std::int64_t>(std::int64_t(t.x) + t.width, std::int64_t(r.x) + r.width);
  std::int64_t top = std::max<std::int64_t>(t.y, r.y);
  std::int64_t bottom = std::min<std::int64_t>(std::int64_t(t.y) + t.height, std::int64_t(r.y) + r.height);
  if (right <= left || bottom <= top) return false;
  return double(right - left) * double(bottom - top) >= 0.6 * area;
}

std::int64_t overlap_area(const WindowBounds& r, const platform::Monitor& m) {
  const std::int64_t left = std::max<std::int64_t>(r.x, m.position.x);
  const std::int64_t right =
      std::min<std::int64_t>(std::int64_t(r.x) + r.width, std::int64_t(m.position.x) + m.size.width);
  const std::int64_t top = std::max<std::int64_t>(r.y, m.position.y);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t(r.y) + r.height, std::int64_t(m.position.y) + m.size.height);
  // Both extents are tested before multiplying, because two negative ones would give a positive
  // area for rectangles that do not touch.
  if (right <= left || bottom <= top) return 0;
  return (right - left) * (bottom - top);
}

// One side of the rectangle on an axis of the work area: the size within the
// minimum and the area, the start moved so that it ends inside.
void clamp_axis(std::int32_t& start, std::uint32_t& size, std::int32_t area_start, std::uint32_t area_size,
                std::uint32_t min) {
  // The minimum wins over the area: with an area of 200 and a minimum of 220 the size becomes 220
  // and overruns the area by 20.
  const std::uint32_t most = std::max(area_size, min);
  size = std::clamp(size, std::min(min, most), most);
  const std::int64_t last = std::int64_t(area_start) + area_size - size;
  // The last start that still ends inside can lie before the area's start when the size is larger
  // than the area, so the two bounds are put in order first, as std::clamp needs. For an area of 0
  // to 1000 and a size of 300, a start of 900 becomes 700.
  start = sat_i32(std::clamp<std::int64_t>(start, std::min<std::int64_t>(area_start, last),
                                           std::max<std::int64_t>(area_start, last)));
}

}  // namespace

WindowBounds clamp_restored_rect(const WindowBounds& rect, const std::vector<platform::Monitor>& monitors,
                                 const std::optional<platform::Monitor>& primary, platform::LogicalSize min) {
  const platform::Monitor* on = nullptr;
  std::int64_t best = 0;
  for (const auto& m : monitors) {
    // The monitor is chosen by its full rectangle, though the placing below uses its work area.
    // The strict comparison keeps the first monitor on a tie and passes over those without
    // overlap.
    if (const std::int64_t a = overlap_area(rect, m); a > best) {
      best = a;
      on = &m;
    }
  }
  if (!on && primary) on = &*primary;
  if (!on && !monitors.empty()) on = &monitors.front();
  if (!on) return rect;
  const double s = on->scale_factor > 0 ? on->scale_factor : 1.0;
  WindowBounds out = rect;
  clamp_axis(out.x, out.width, on->work_position.x, on->work_size.width, physical_size(min.width, s));
  clamp_axis(out.y, out.height, on->work_position.y, on->work_size.height, physical_size(min.height, s));
  return out;
}

// Adding up the shares lets a window span monitors: 800 by 600 with 500 columns on one and 300 on
// the next gives 300000 + 180000, its whole 480000.
bool lies_on_monitors(const WindowBounds& rect, const std::vector<platform::Monitor>& monitors) {
  std::int64_t covered = 0;
  for (const auto& m : monitors) covered += overlap_area(rect, m);
  return covered >= std::int64_t(rect.width) * rect.height;
}

std::optional<WindowBounds> default_tile_rect(const std::optional<platform::Monitor>& primary,
                                              platform::LogicalSize size, const std::vector<WindowBounds>& tiles) {
  if (!primary) return std::nullopt;
  const double s = primary->scale_factor;
  const auto& wp = primary->work_position;
  const auto& ws = primary->work_size;
  WindowBounds r;
  r.width = physical_size(size.width, s);
  r.height = physical_size(size.height, s);
  // A tile wider than the room left starts at the work area's left edge. At scale 1, with a work
  // area 1920 wide from 0 and a tile of 300, x is 1920 - 40 - 300 = 1580.
  r.x = sat_i32(std::max<std::int64_t>(wp.x, std::int64_t(wp.x) + ws.width - scaled(40, s) - r.width));
  r.y = sat_i32(std::max<std::int64_t>(wp.y, std::int64_t(wp.y) + scaled(72, s)));
  if (!tiles.empty()) {
    std::int64_t y = std::int64_t(lowest_top(tiles)) + scaled(50, s);
    // The upper bound is never above the work area's top, which keeps the clamp's range valid for
    // a tile taller than the area. With a height of 1040, a tile of 400 and the lowest top at 700,
    // y would be 750 and becomes 640.
    std::int64_t upper = std::max<std::int64_t>(wp.y, std::int64_t(wp.y) + ws.height - r.height);
    r.y = sat_i32(std::clamp<std::int64_t>(sat_i32(y), wp.y, upper));
  }
  return r;
}

// Makes one move at most and does not test the new place against the tiles again; x and the size
// stay. Without a monitor the step is 50 unscaled pixels and no lower edge limits it.
WindowBounds avoid_tile_overlap(const WindowBounds& rect, const std::vector<WindowBounds>& tiles,
                                const std::optional<platform::Monitor>& primary) {
  if (tiles.empty()) return rect;
  std::int32_t step = primary ? scaled(50, primary->scale_factor) : 50;
  bool conflict = std::any_of(tiles.begin(), tiles.end(), [&](const WindowBounds& t) { return conflicts(t, rect); });
  if (!conflict) return rect;
  std::int32_t new_y = sat_i32(std::int64_t(lowest_top(tiles)) + step);
  WindowBounds out = rect;
  if (!primary) {
    out.y = new_y;
  } else if (std::int64_t(new_y) + rect.height <= std::int64_t(primary->work_position.y) + primary->work_size.height) {
    out.y = new_y;
  }
  return out;
}

WindowBounds rect_centered_at_cursor(platform::CursorPosition cursor, const std::optional<platform::Monitor>& monitor,
                                     platform::LogicalSize size) {
  double scale = monitor && monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
  auto trunc32 = [](double v) { return sat_i32(static_cast<std::int64_t>(std::isnan(v) ? 0 : std::trunc(v))); };
  std::int32_t w = trunc32(size.width * scale);
  std::int32_t h = trunc32(size.height * scale);
  std::int64_t x = std::int64_t(trunc32(cursor.x)) - w / 2;
  std::int64_t y = std::int64_t(trunc32(cursor.y)) - h / 2;
  if (monitor) {
    const auto& wp = monitor->work_position;
    const auto& ws = monitor->work_size;
    // The far edge is applied last and so wins when the rectangle is larger than the work area:
    // 1200 wide on an area from 0 to 1000 gives x = -200. std::clamp could not be used there, as
    // its bounds would be reversed.
    x = std::min<std::int64_t>(std::max<std::int64_t>(x, wp.x), std::int64_t(wp.x) + ws.width - w);
    y = std::min<std::int64_t>(std::max<std::int64_t>(y, wp.y), std::int64_t(wp.y) + ws.height - h);
  }
  return WindowBounds{sat_i32(x), sat_i32(y), static_cast<std::uint32_t>(std::max(0, w)),
                      static_cast<std::uint32_t>(std::max(0, h))};
}

WindowBounds centered_dialog_rect(const std::optional<platform::Monitor>& primary, double height) {
  double wanted = std::isnan(height) ? 200.0 : std::max(height, 200.0);
  if (!primary) return WindowBounds{240, 140, 400, platform::to_u32(wanted)};
  const double s = primary->scale_factor > 0 ? primary->scale_factor : 1.0;
  const auto& wp = primary->work_position;
  const auto& ws = primary->work_size;
  double cap = double(ws.height) / s;
  // The cap is the work area's height in logical units, 900 px at scale 1.5 being 600. An area of
  // 200 or less sets no cap, so the minimum height holds.
  if (cap > 200 && std::isfinite(cap)) wanted = std::min(wanted, cap);
  WindowBounds r;
  r.width = physical_size(400, s);
  r.height = physical_size(wanted, s);
  // Both sizes are unsigned and are widened to signed before the subtraction, so a dialog larger
  // than the area gets a negative offset and overhangs both sides alike.
  r.x = sat_i32(std::int64_t(wp.x) + (std::int64_t(ws.width) - std::int64_t(r.width)) / 2);
  r.y = sat_i32(std::int64_t(wp.y) + (std::int64_t(ws.height) - std::int64_t(r.height)) / 2);
  return r;
}

WindowBounds default_record_bounds(const std::optional<platform::Monitor>& primary) {
  if (!primary) return WindowBounds{120, 120, 320, 420};
  // The 368 is the width of 320 plus a margin of 48, so on a work area 1920 wide from 0 the record
  // spans 1552 to 1872. The scale factor plays no part here.
  return WindowBounds{sat_i32(std::int64_t(primary->work_position.x) + primary->work_size.width - 368),
                      sat_i32(std::int64_t(primary->work_position.y) + 48), 320, 420};
}

}  // namespace zv::desktop::tiles
