// Capsules: a tile window (a note tile, tile-todo, tile-calendar) folded into
// a slim bar docked at the left or right edge of its monitor, and unfolded
// back to its former place.
//
// While folded a window has a CapsuleState in the desktop state, is marked
// true in tile-capsules.json, is not resizable and keeps its unfolded bounds
// in the desktop state (and in tile-windows.json). Every placement bumps the
// label's generation; width changes are animated in twelve eased steps on a
// thread of their own, and an animation whose label's generation moved on
// changes nothing more. Each step's check and change run together on the
// main thread, so a newer placement's size and position always stand.
//
// Without the desktop state every operation does nothing and answers false.
// The results are "docked at the left edge" (the page draws its capsule's
// edge from it). Framework errors of the monitor and geometry queries and of
// the size and position requests are returned; earlier steps stay done. Any
// thread may call; window operations follow platform/window.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "desktop/desktop_state.h"
#include "desktop/tiles/tile_files.h"
#include "platform/app_handle.h"

namespace zv::desktop::tiles {

// Where place_capsule docks: the side given with its anchor, or the nearer
// edge at the window's present top.
struct CapsuleDock {
  std::int32_t anchor_y = 0;
  std::optional<CapsuleSide> side;  // none: the nearer edge
};

// Marks the label folded or not in tile-capsules.json, written only when the
// value changes and while its window is not closed. A write failure is
// printed ("failed to persist tile capsule state (LABEL): ERROR").
void save_tile_capsule_state(const DesktopState& state, std::string_view label, bool folded);

// Docks the window as a capsule `width` logical pixels wide (at most 280) on
// its monitor (else the primary), avoiding and snapping to the other
// capsules, records its state and sets its size, then its position.
// False without the window or a monitor.
core::Result<bool> place_capsule(platform::AppHandle& app, std::string_view label, double width,
                                 const CapsuleDock& dock);

// Folds (remembers the unfolded bounds, the first time only) or unfolds
// (back to those bounds, resizable again) the window.
core::Result<bool> set_window_capsule(platform::AppHandle& app, std::string_view label, bool collapsed);
// A folded window's width, kept between 64 and 280 logical pixels, animated.
// False when the window is not folded.
core::Result<bool> resize_window_capsule(platform::AppHandle& app, std::string_view label, double width);
// Docks a dragged capsule at the nearer edge where it was dropped, 64 wide.
// False, and nothing moves, for a window that cannot fold (is_capsule_label).
core::Result<bool> snap_window_capsule(platform::AppHandle& app, std::string_view label);

// Moves the window from its present position (or `from_position`) and
// `from_size` to `target` in twelve eased steps, 15 ms apart, on a thread of
// its own; at the end records `state` when the label's generation is still
// `generation`. Without `move` only the size changes. Nothing starts when the
// position cannot be read.
void start_capsule_animation(platform::AppHandle& app, std::shared_ptr<platform::Window> window, std::string_view label,
                             std::uint64_t generation, platform::PhysicalSize from_size, const WindowBounds& target,
                             bool move, CapsuleState state,
                             std::optional<platform::PhysicalPosition> from_position = std::nullopt);
// How many animations are still stepping.
int running_capsule_animations();

// At start-up: docks every window open now whose label tile-capsules.json
// marks folded, and runs the capsule script in its page.
void restore_folded_capsules(platform::AppHandle& app);

// After tiles were reopened: every open record whose label is folded and
// whose window exists is put back at its unfolded bounds, docked anew and
// told by the capsule script; the labels whose docking failed are folded
// through set_window_capsule. Failures are printed.
void refold_restored_capsules(platform::AppHandle& app, const TileWindowMap& records);

}  // namespace zv::desktop::tiles
