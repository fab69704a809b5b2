// Placement arithmetic of the desktop windows, on the monitors and tiles given.
//
// All rectangles are physical pixels (WindowBounds); sizes passed in are
// logical and scaled by the monitor's scale factor, rounded to the nearest
// pixel with halves away from zero. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/window_bounds.h"
#include "platform/geometry.h"

namespace zv::desktop::tiles {

// A new tile at the primary monitor's right edge: 40 logical pixels in from the
// work area's right side and 72 down from its top, or 50 below the top edge of
// the lowest open tile (kept inside the work area). Nothing without a monitor.
std::optional<WindowBounds> default_tile_rect(const std::optional<platform::Monitor>& primary,
                                              platform::LogicalSize size, const std::vector<WindowBounds>& tiles);

// The rectangle, or the same moved down to 50 (scaled) pixels below the
// lowest open tile's top when it nearly coincides with an open tile (each
// value within 4 px) or covers at least 60 % of its own area with one; the
// move is made only when the rectangle then still ends inside the work area.
WindowBounds avoid_tile_overlap(const WindowBounds& rect, const std::vector<WindowBounds>& tiles,
                                const std::optional<platform::Monitor>& primary);

// A rectangle centred at the pointer on the monitor under it (sizes truncated,
// not rounded), kept inside that monitor's work area.
WindowBounds rect_centered_at_cursor(platform::CursorPosition cursor, const std::optional<platform::Monitor>& monitor,
                                     platform::LogicalSize size);

// A dialog 400 logical pixels wide and `height` high (at least 200, at most
// the work area's height) centred in the primary monitor's work area; without
// a monitor 400 by the height at (240, 140), unscaled.
WindowBounds centered_dialog_rect(const std::optional<platform::Monitor>& primary, double height);

// A recorded rectangle brought back on the screen: placed on the work area of
// the monitor it overlaps most (the primary one when it overlaps none), no
// larger than that work area and no smaller than `min` (logical, scaled by
// that monitor), moved inside it. Without any monitor it is kept as it is.
WindowBounds clamp_restored_rect(const WindowBounds& rect, const std::vector<platform::Monitor>& monitors,
                                 const std::optional<platform::Monitor>& primary, platform::LogicalSize min);
// Whether the whole rectangle lies on the monitors (their full rectangles,
// which do not overlap). An empty rectangle lies on them.
bool lies_on_monitors(const WindowBounds& rect, const std::vector<platform::Monitor>& monitors);
// The bounds a tile record gets when it is made without bounds: 320 by 420 in
// the right part of the primary work area, or at (120, 120) without a monitor.
WindowBounds default_record_bounds(const std::optional<platform::Monitor>& primary);

}  // namespace zv::desktop::tiles
