/*
 * Folds tiles into capsules, widens, snaps and unfolds them, and brings folded ones back after a
 * start. The shared memory is DesktopState, which holds for each label the bounds to unfold to,
 * the capsule's side, anchor and rectangle, and a generation number. Placements and animations
 * bump that number, and delayed work carries the number it was started with and stops once it
 * differs, so an old timer cannot move a window that was placed anew. place_capsule is the common
 * path of folding, snapping and restoring; the functions returning a bool answer true for a
 * capsule docked at the left edge, false also when nothing was done.
 */
#include "desktop/tiles/capsules.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "core/log.h"
#include "desktop/tiles/capsule_geometry.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/window_factory.h"

namespace zv::desktop::tiles {

namespace {

// The window's monitor, else the primary one (whose failure counts as none).
// A failure to read the window's own monitor is returned.
core::Result<std::optional<platform::Monitor>> monitor_of(platform::AppHandle& app, platform::Window& window) {
  auto current = window.current_monitor();
  if (!current) return std::unexpected(current.error());
  if (*current) return *current;
  auto primary = app.windows().primary_monitor();
  if (!primary) return std::optional<platform::Monitor>();
  return *primary;
}

// A scale of zero or less counts as 1, so sizes never collapse to nothing or turn negative.
double scale_of(const platform::Monitor& m) { return m.scale_factor > 0 ? m.scale_factor : 1.0; }

// An unfold's size can be lost to the capsule's own size still on its way
// through the windowing system (the window then shows at its minimum size):
// for about a second the unfolded bounds are applied again while the window
// is smaller than them both ways and no newer fold or placement took the label.
void settle_unfolded_bounds(platform::AppHandle& app, std::shared_ptr<platform::Window> window,
                            std::shared_ptr<DesktopState> state, std::string label, std::uint64_t generation,
                            WindowBounds expanded, int tries_left) {
  // The application is captured by reference and must outlive the timer, while the window and the
  // state are kept alive by their shared pointers.
  app.main_thread().post_after(
      std::chrono::milliseconds(100), [&app, window, state, label, generation, expanded, tries_left] {
        if (state->current_capsule_generation(label) != generation || state->capsule_state(label)) return;
        auto now = windows::outer_bounds(*window);
        // Unreadable bounds end the retries just as the right ones do.
        if (!now || *now == expanded) return;
        // Both sides must be too small: a window the user has meanwhile made narrower but taller
        // is left as it is.
        if (now->width < expanded.width && now->height < expanded.height)
          (void)windows::apply_bounds(*window, expanded);
        // Each try costs 100 milliseconds, so the ten tries given by set_window_capsule make up
        // the second.
        if (tries_left > 1) settle_unfolded_bounds(app, window, state, label, generation, expanded, tries_left - 1);
      });
}

CapsuleSlot slot_on(const platform::Monitor& m, std::int32_t x, std::uint32_t width, std::uint32_t height,
                    std::uint32_t overlap) {
  return {x, width, height, overlap, m.position.y, m.size.height};
}

// The first fold of the calendar docks at the edge nearer to the whole window.
std::optional<CapsuleDock> calendar_dock(platform::AppHandle& app, platform::Window& window,
                                         const WindowBounds& bounds) {
  auto monitor = monitor_of(app, window);
  if (!monitor || !*monitor) return std::nullopt;
  const platform::Monitor& m = **monitor;
  // A window hanging over the left edge counts as having no gap there. On a monitor from 0 to
  // 1920, a window at x 1500 and 300 wide has gaps of 1500 and 120 and docks right; equal gaps
  // dock right too.
  const std::int64_t left_gap = std::max<std::int64_t>(0, std::int64_t(bounds.x) - m.position.x);
  const std::int64_t right_gap =
      std::int64_t(m.position.x) + m.size.width - (std::int64_t(bounds.x) + std::int64_t(bounds.width));
  return CapsuleDock{bounds.y, right_gap > left_gap ? CapsuleSide::left : CapsuleSide::right};
}

// Counts the living Stepper objects: raised before one is made, lowered by its destructor.
std::atomic<int> running_animations{0};

}  // namespace

void save_tile_capsule_state(const DesktopState& state, std::string_view label, bool folded) {
  auto dir = tile_data_dir();
  if (!dir) return;
  // The callback answers false when there is nothing to store: the label's window was closed, or
  // the map already holds this value. The closed check sits inside the update so that it is made
  // against the moment of writing, not of the call.
  auto written = update_tile_capsules(*dir, [&](TileCapsuleMap& m) {
    if (state.is_window_closed(label)) return false;
    auto it = m.find(label);
    if (it != m.end() && it->second == folded) return false;
    m.insert_or_assign(std::string(label), folded);
    return true;
  });
  // Folding goes on without the saved flag, so a failure is only logged.
  if (!written) {
    core::log_line(
        fmt::format("failed to persist tile capsule state ({}): {}", label, core::to_string(written.error())));
  }
}

core::Result<bool> place_capsule(platform::AppHandle& app, std::string_view label, double width,
                                 const CapsuleDock& dock) {
  auto state = app.state<DesktopState>();
  auto window = state ? app.windows().get(label) : nullptr;
  if (!window) return false;
  // Done before anything can fail, so a running animation or a pending unfold retry for this label
  // stops even when the placement itself returns early.
  state->bump_capsule_generation(label);
  auto monitor = monitor_of(app, *window);
  if (!monitor) return std::unexpected(monitor.error());
  if (!*monitor) return false;
  const platform::Monitor& m = **monitor;
  const double s = scale_of(m);
  // Only the upper limit is applied here; resize_window_capsule clamps at both ends.
  const std::uint32_t cw = physical_size(std::min(width, kCapsuleWidest), s);
  const std::uint32_t ch = physical_size(kCapsuleHeight, s);
  auto position = window->outer_position();
  if (!position) return std::unexpected(position.error());

  bool left = false;
  std::int32_t candidate = 0;
  // A dock with a side uses its remembered anchor. Without one, the window's present position
  // decides both the edge and the height.
  if (dock.side) {
    left = *dock.side == CapsuleSide::left;
    candidate = dock.anchor_y;
  } else {
    left = nearer_edge_is_left(m, position->x, cw);
    candidate = position->y;
  }
  const std::int32_t x = capsule_x(m, left, cw);
  const std::int32_t y0 = keep_capsule_on_monitor(candidate, ch, m.position.y, m.size.height);
  // The overlap is the full width here, so the whole capsule is checked against its neighbours.
  const std::int32_t y = snap_capsule_y(state->other_capsule_rects(label), slot_on(m, x, cw, ch, cw), y0);
  const WindowBounds rect{x, y, cw, ch};
  // The anchor stored is y0, the height before snapping, so a later fold starts from the wanted
  // place and not from where neighbours pushed the capsule. The state is recorded before the
  // window moves and stays recorded if applying the bounds fails.
  state->record_capsule_state(label, {left ? CapsuleSide::left : CapsuleSide::right, y0, rect});
  if (auto st = windows::apply_bounds(*window, rect); !st) return std::unexpected(st.error());
  return left;
}

core::Result<bool> set_window_capsule(platform::AppHandle& app, std::string_view label, bool collapsed) {
  auto state = app.state<DesktopState>();
  auto window = state && is_capsule_label(label) ? app.windows().get(label) : nullptr;
  if (!window) return false;
  remember_tile_bounds(app, label);
  save_tile_capsule_state(*state, label, collapsed);

  if (!collapsed) {
    (void)window->set_resizable(true);
    // Takes the bounds out, so a second unfold finds none and leaves the window's size and place
    // alone.
    auto expanded = state->take_expanded_bounds(label);
    // Must come before the retries start: settle_unfolded_bounds gives up as soon as the label has
    // a capsule state.
    state->forget_capsule_state(label);
    // This number is handed to the retries, so the next fold or placement, which bumps it again,
    // ends them.
    const std::uint64_t generation = state->bump_capsule_generation(label);
    if (expanded) {
      if (auto st = windows::apply_bounds(*window, *expanded); !st) return std::unexpected(st.error());
      settle_unfolded_bounds(app, window, state, std::string(label), generation, *expanded, 10);
    }
    return false;
  }

  (void)window->set_resizable(false);
  auto position = window->outer_position();
  if (!position) return std::unexpected(position.error());
  auto size = window->outer_size();
  if (!size) return std::unexpected(size.error());
  const platform::PhysicalSize kept = windows::without_nudge(label, *size);
  const WindowBounds unfolded{position->x, position->y, kept.width, kept.height};
  // Folding a capsule again keeps the bounds of its first fold.
  state->remember_expanded_bounds(label, unfolded);

  CapsuleDock dock;
  // A capsule that is already folded keeps its side and anchor. The calendar's first fold compares
  // the gaps on both sides; other tiles, and a calendar without a monitor, get an empty dock and
  // leave the choice to place_capsule.
  if (auto folded = state->capsule_state(label)) {
    dock = {folded->anchor_y, folded->side};
  } else if (label == "tile-calendar") {
    dock = calendar_dock(app, *window, unfolded).value_or(CapsuleDock{});
  }
  return place_capsule(app, label, kCapsuleFoldedWidth, dock);
}

core::Result<bool> resize_window_capsule(platform::AppHandle& app, std::string_view label, double width) {
  auto state = app.state<DesktopState>();
  auto window = state ? app.windows().get(label) : nullptr;
  if (!window) return false;
  auto folded = state->capsule_state(label);
  // Only a folded capsule can be widened; otherwise the window is not touched.
  if (!folded) return false;
  auto monitor = monitor_of(app, *window);
  if (!monitor) return std::unexpected(monitor.error());
  if (!*monitor) return false;
  const platform::Monitor& m = **monitor;
  const double s = scale_of(m);
  const std::uint32_t cw = physical_size(std::clamp(width, kCapsuleFoldedWidth, kCapsuleWidest), s);
  const std::uint32_t ch = physical_size(kCapsuleHeight, s);
  const bool left = folded->side == CapsuleSide::left;
  const std::int32_t x = capsule_x(m, left, cw);
  const std::int32_t y0 = keep_capsule_on_monitor(folded->anchor_y, ch, m.position.y, m.size.height);
  // Only the folded width counts as overlap while the bar is widened. At scale 1, a 200 wide bar
  // docked right on a 1920 monitor starts at x 1720, yet only 1856 to 1920 is tested.
  const std::uint32_t overlap = std::min(physical_size(kCapsuleFoldedWidth, s), cw);
  // Looks for a free place without the pull toward neighbours, so widening does not shift a
  // capsule that is already free.
  const std::int32_t y = find_free_capsule_y(state->other_capsule_rects(label), slot_on(m, x, cw, ch, overlap), y0);
  auto position = window->outer_position();
  if (!position) return std::unexpected(position.error());
  auto size = window->outer_size();
  if (!size) return std::unexpected(size.error());

  const WindowBounds rect{x, y, cw, ch};
  // Unlike in place_capsule, the anchor becomes the y actually found, so the next resize starts
  // from there.
  const CapsuleState next{folded->side, y, rect};
  state->record_capsule_state(label, next);
  // A window already at its target needs no frames.
  if (WindowBounds{position->x, position->y, size->width, size->height} != rect) {
    // The new number stops an older animation of this label at its next step and belongs to the
    // one started here.
    const std::uint64_t generation = state->bump_capsule_generation(label);
    start_capsule_animation(app, window, label, generation, *size, rect, true, next);
  }
  return left;
}

core::Result<bool> snap_window_capsule(platform::AppHandle& app, std::string_view label) {
  auto state = app.state<DesktopState>();
  auto window = state && is_capsule_label(label) ? app.windows().get(label) : nullptr;
  if (!window) return false;
  // The empty dock makes the placement choose the edge from where the window stands now. It also
  // records the state that is read back below, so it has to come first.
  auto placed = place_capsule(app, label, kCapsuleFoldedWidth, CapsuleDock{});
  if (!placed) return std::unexpected(placed.error());
  auto folded = state->capsule_state(label);
  if (!folded) return false;
  const bool left = folded->side == CapsuleSide::left;
  auto current = window->current_monitor();
  if (!current) return std::unexpected(current.error());
  std::optional<platform::Monitor> monitor = *current;
  // A failure to read the primary monitor counts as having none.
  if (!monitor) monitor = app.windows().primary_monitor().value_or(std::nullopt);
  auto size = window->outer_size();
  if (!size) return std::unexpected(size.error());
  // Without a monitor the placement above stands as it is.
  if (!monitor) return left;

  const platform::Monitor& m = *monitor;
  const double s = scale_of(m);
  const std::uint32_t w64 = physical_size(kCapsuleFoldedWidth, s);
  const std::uint32_t ch = physical_size(kCapsuleHeight, s);
  const std::int32_t x = capsule_x(m, left, w64);
  const std::int32_t y0 = keep_capsule_on_monitor(folded->anchor_y, ch, m.position.y, m.size.height);
  // Starts again from the recorded anchor, this time with the plain folded width.
  const std::int32_t y = snap_capsule_y(state->other_capsule_rects(label), slot_on(m, x, w64, ch, w64), y0);
  const WindowBounds rect{x, y, w64, ch};
  const CapsuleState next{folded->side, y, rect};
  state->record_capsule_state(label, next);
  if (auto st = window->set_position({x, y}); !st) return std::unexpected(st.error());
  if (auto st = window->set_size({w64, ch}); !st) return std::unexpected(st.error());
  // The narrowing keeps the capsule at its docked place in every step: a window
  // manager that keeps windows whole on the screen pushes a bar wider than the
  // space left of the edge inward, and a narrowing of the size alone would leave
  // the capsule standing there, away from the edge.
  if (size->width > w64) {
    // Reached only when the window still reports more than the folded width.
    const std::uint64_t generation = state->bump_capsule_generation(label);
    // Start and target position are the same, so the interpolation yields x and y in every frame
    // and only the size changes.
    start_capsule_animation(app, window, label, generation, *size, rect, true, next, platform::PhysicalPosition{x, y});
  }
  return left;
}

void start_capsule_animation(platform::AppHandle& app, std::shared_ptr<platform::Window> window, std::string_view label,
                             std::uint64_t generation, platform::PhysicalSize from_size, const WindowBounds& target,
                             bool move, CapsuleState state, std::optional<platform::PhysicalPosition> from_position) {
  auto desktop = app.state<DesktopState>();
  if (!desktop) return;
  // When the start position cannot be read there is no animation; the functions above have
  // recorded the new state already.
  auto position = from_position ? core::Result<platform::PhysicalPosition>(*from_position) : window->outer_position();
  if (!position) return;
  std::vector<CapsuleFrame> frames = capsule_animation_frames(from_size, *position, target, move);
  platform::MainThread& main = app.main_thread();

  // The frames are stepped by the main loop's own timers, so that an
  // animation still running when the application ends simply never gets its
  // next step (a thread of its own would reach into the ended loop).
  struct Stepper : std::enable_shared_from_this<Stepper> {
    // Held by reference, as the loop owns the timers; the state and the window are shared, so they
    // live as long as the stepper.
    platform::MainThread& main;
    std::shared_ptr<DesktopState> desktop;
    std::shared_ptr<platform::Window> window;
    std::string label;
    std::uint64_t generation;
    CapsuleState state;
    std::vector<CapsuleFrame> frames;
    std::size_t next = 0;

    Stepper(platform::MainThread& m, std::shared_ptr<DesktopState> d, std::shared_ptr<platform::Window> w,
            std::string l, std::uint64_t g, CapsuleState s, std::vector<CapsuleFrame> f)
        : main(m),
          desktop(std::move(d)),
          window(std::move(w)),
          label(std::move(l)),
          generation(g),
          state(s),
          frames(std::move(f)) {}
    // Runs however the chain ends: after the last frame, after a newer placement, or when a
    // pending timer is dropped.
    ~Stepper() { --running_animations; }

    // On the main thread: applies the next frame unless a newer placement
    // took the label (the last frame also records the state), then asks for
    // the one after.
    void step() {
      // Checked before the window is touched, so an outdated stepper changes nothing and, asking
      // for no further timer, is released.
      if (desktop->current_capsule_generation(label) != generation || next >= frames.size()) return;
      const CapsuleFrame& frame = frames[next++];
      (void)window->set_size(frame.size);
      if (frame.position) (void)window->set_position(*frame.position);
      // next was advanced above, so equality means that the frame just applied was the last.
      // Returning without a new timer lets go of the stepper.
      if (next == frames.size()) {
        desktop->record_capsule_state(label, state);
        return;
      }
      // The last frame comes right after the one before it.
      const auto pause = next + 1 == frames.size() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(15);
      // The callback holds the only lasting reference to the stepper between two steps. The first
      // twelve frames are spaced 15 milliseconds apart and the thirteenth follows without delay,
      // so an animation takes about 180 milliseconds.
      main.post_after(pause, [self = shared_from_this()] { self->step(); });
    }
  };

  // Raised first, because the destructor lowers the count in any case.
  ++running_animations;
  auto stepper = std::make_shared<Stepper>(main, desktop, std::move(window), std::string(label), generation, state,
                                           std::move(frames));
  main.post_after(std::chrono::milliseconds(15), [stepper] { stepper->step(); });
}

int running_capsule_animations() { return running_animations.load(); }

void restore_folded_capsules(platform::AppHandle& app) {
  auto dir = tile_data_dir();
  if (!dir) return;
  // Entries that are unfolded or have no open window are skipped, and one failed placement does
  // not keep the others from being restored.
  for (const auto& [label, folded] : load_tile_capsules(*dir)) {
    if (!folded) continue;
    auto window = app.windows().get(label);
    if (!window) continue;
    if (auto placed = place_capsule(app, label, kCapsuleFoldedWidth, CapsuleDock{}); !placed) {
      core::log_line(
          fmt::format("failed to restore capsule placement ({}): {}", label, core::to_string(placed.error())));
    }
    (void)window->eval(windows::capsule_restore_script());
  }
}

void refold_restored_capsules(platform::AppHandle& app, const TileWindowMap& records) {
  auto state = app.state<DesktopState>();
  if (!state) return;
  std::vector<std::string> unplaced;
  for (const auto& [label, record] : records) {
    if (!record.is_open || !is_capsule_collapsed(app, label)) continue;
    auto window = app.windows().get(label);
    if (!window) continue;
    const WindowBounds& e = record.expanded;
    // The full bounds come from the saved record and are remembered before the capsule shrinks the
    // window. The window is then put at those bounds, with a zero width or height raised to 1,
    // because place_capsule gets an empty dock and reads the edge and height from where the window
    // stands.
    state->remember_expanded_bounds(label, e, true);
    (void)window->set_size({std::max(e.width, 1u), std::max(e.height, 1u)});
    (void)window->set_position({e.x, e.y});
    if (auto placed = place_capsule(app, label, kCapsuleFoldedWidth, CapsuleDock{}); placed) {
      (void)window->eval(windows::capsule_restore_script());
    } else {
      core::log_line(fmt::format("failed to place restored capsule ({}): {}", label, core::to_string(placed.error())));
      // Collected and tried once more after the loop, when the other capsules have had their turn.
      unplaced.push_back(label);
    }
  }
  for (const std::string& label : unplaced) {
    // The second try takes the full fold, which reads the window's own bounds and, for the
    // calendar, chooses the edge by the gaps. A failure here is final and only logged.
    if (auto folded = set_window_capsule(app, label, true); !folded) {
      core::log_line(
          fmt::format("failed to collapse restored capsule ({}): {}", label, core::to_string(folded.error())));
    }
  }
}

}  // namespace zv::desktop::tiles
