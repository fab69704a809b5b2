/*
 * Shows the main window, routes window events to the tile and close handling, and hides or
 * restores the application's windows as a group. A close request on the main window ends in hiding
 * to the tray or in quitting, while tiles and notepads may first be held open for a save and then
 * have their size remembered. The set of windows hidden by the visibility toggle is kept in
 * DesktopState between one toggle and the next.
 */
#include "desktop/windows/main_window.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "config/settings_file.h"
#include "core/log.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/quit.h"
#include "desktop/shell/tray_menu.h"
#include "desktop/tiles/tile_geometry.h"
#include "desktop/tiles/tile_layers.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/note_window_close.h"
#include "desktop/windows/window_factory.h"

namespace zv::desktop::windows {

namespace {

// Stops at the first step that fails; the focus comes last because a minimized or hidden window
// cannot usefully take it.
core::Status bring_back(platform::Window& w) {
  if (auto st = w.unminimize(); !st) return st;
  if (auto st = w.show(); !st) return st;
  return w.set_focus();
}

void on_close_requested(platform::AppHandle& app, platform::Window& window, const platform::WindowEvent& event) {
  const std::string& label = window.label();
  // No return here: the calendar's label also starts with "tile-", so it goes on through the
  // branch below.
  if (label == "tile-calendar") tiles::remember_tile_bounds(app, label);
  if (label.starts_with("notepad-") || label.starts_with("tile-")) {
    // A held close ends the handling of this request, so the size is remembered only for a request
    // that is let through.
    if (hold_close_for_save(app, window, event)) return;
    remember_surface_size(app, window);
    return;
  }
  if (label != "main") return;
  auto state = app.state<DesktopState>();
  // While quitting, the close is not prevented; the open tiles are recorded now, before they go.
  if (state && state->quitting()) {
    tiles::snapshot_tile_windows(app);
    return;
  }
  // From here on the window never closes by this request itself: it is hidden, or quit_application
  // takes over. With a quit already in progress, a second click does nothing more.
  event.prevent_close();
  if (shell::quit_in_progress(app)) return;
  // Hidden only where a tray icon can bring it back.
  auto cfg = config::config_get();
  // Unreadable settings count as close to tray, but without a visible tray icon the application
  // quits even when that setting is on.
  if ((!cfg || cfg->close_to_tray) && shell::tray_is_shown(app)) {
    if (auto st = window.hide(); !st)
      core::log_line("failed to hide main window to tray: " + core::to_string(st.error()));
    return;
  }
  shell::quit_application(app);
}

}  // namespace

core::Status show_main_window(platform::AppHandle& app) {
  close_pending_windows(app);
  config::UiLanguage language = settings_language();
  if (auto w = app.windows().get("main")) {
    // The title is set again on each show, because the language may have changed since the window
    // was made.
    if (auto st = w->set_title(window_title(WindowKind::main, language)); !st) return st;
    return bring_back(*w);
  }
  WindowSpec spec;
  spec.url = "index.html";
  spec.title = std::string(window_title(WindowKind::main, language));
  spec.width = 1180;
  spec.height = 760;
  spec.min_width = 900;
  spec.min_height = 620;
  if (auto made = ensure_window(app, "main", spec); !made) return std::unexpected(made.error());
  if (auto w = app.windows().get("main")) return bring_back(*w);
  return {};
}

void on_window_event(platform::AppHandle& app, platform::Window& window, const platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEventKind::focused:
      // Only gaining the focus matters here; the same event kind also reports its loss.
      if (event.focused && window.label().starts_with("tile-")) tiles::repush_focused_bottom_tile(app, window);
      break;
    case platform::WindowEventKind::close_requested:
      on_close_requested(app, window, event);
      break;
    case platform::WindowEventKind::moved:
    case platform::WindowEventKind::resized:
      if (window.label().starts_with("tile-")) tiles::note_tile_layout_change(app);
      break;
    // Runs for windows of every label, unlike the moved and resized cases, which pass on tiles
    // only.
    case platform::WindowEventKind::destroyed:
      if (auto state = app.state<DesktopState>()) state->take_let_close(window.label());
      tiles::on_tile_window_destroyed(app, window.label());
      break;
    default:
      break;
  }
}

namespace {

// A maximized window the window manager keeps on its monitor itself.
void bring_main_window_on_screen(platform::AppHandle& app) {
  auto w = app.windows().get("main");
  if (!w) return;
  // A failed query is treated like a maximized window: it is left where it is.
  if (auto maximized = w->is_maximized(); !maximized || *maximized) return;
  auto monitors = app.windows().available_monitors();
  if (!monitors || monitors->empty()) return;
  auto now = outer_bounds(*w);
  if (!now || tiles::lies_on_monitors(*now, *monitors)) return;
  auto primary = app.windows().primary_monitor();
  // Without a primary monitor the rectangle is still clamped, using the list of available ones.
  const WindowBounds to = tiles::clamp_restored_rect(*now, *monitors, primary ? *primary : std::nullopt, {0, 0});
  if (auto st = apply_bounds(*w, to); !st) {
    core::log_line("failed to bring the main window on the screen: " + core::to_string(st.error()));
  }
}

}  // namespace

void on_screen_changed(platform::AppHandle& app) {
  bring_main_window_on_screen(app);
  tiles::bring_tiles_on_screen(app);
}

void toggle_windows_visibility(platform::AppHandle& app) {
  auto state = app.state<DesktopState>();
  if (!state) return;
  // A stored list means that the last toggle hid windows, so this one restores them. Labels whose
  // window has closed since are skipped.
  if (auto hidden = state->take_hidden_windows()) {
    std::shared_ptr<platform::Window> focus;
    for (const std::string& label : *hidden) {
      auto w = app.windows().get(label);
      if (!w) continue;
      (void)w->unminimize();
      (void)w->show();
      // The first window found gets the focus unless "main" is in the list: for "notepad-a",
      // "main", "notepad-b" it ends on "main".
      if (!focus || label == "main") focus = w;
    }
    if (focus) (void)focus->set_focus();
    return;
  }
  std::vector<std::string> hid;
  for (const std::string& label : app.windows().labels()) {
    // Tiles and windows marked as tile surfaces belong to the desktop and stay visible through the
    // toggle.
    if (label.starts_with("tile-") || state->is_tile_surface(label)) continue;
    auto w = app.windows().get(label);
    if (!w) continue;
    auto visible = w->is_visible();
    if (!visible || !*visible) continue;
    hid.push_back(label);
    (void)w->hide();
  }
  // Nothing was visible to hide, so the toggle shows the main window instead and stores no list;
  // the next toggle can then hide it.
  if (hid.empty()) {
    if (auto st = show_main_window(app); !st) {
      core::log_line("failed to show main window from visibility toggle: " + core::to_string(st.error()));
    }
    return;
  }
  state->store_hidden_windows(std::move(hid));
}

void remember_surface_size(platform::AppHandle& app, platform::Window& window) {
  // A tile folded into a capsule shows the capsule's size, not its own.
  if (tiles::is_capsule_collapsed(app, window.label())) return;
  auto paths = config::resolve_data_dir();
  if (!paths) return;
  auto cfg = config::load_app_config(*paths);
  if (!cfg || !cfg->remember_surface_size) return;
  auto inner = window.inner_size();
  if (!inner) return;
  auto scale = window.scale_factor();
  // An unknown or non-positive scale counts as 1. Sizes are stored in logical units: 390 pixels at
  // scale 1.5 become 260, which holds on a monitor with another scale.
  double s = scale && *scale > 0 ? *scale : 1.0;
  std::uint32_t width = platform::to_u32(inner->width / s);
  std::uint32_t height = platform::to_u32(inner->height / s);
  if (width == 0 || height == 0) return;
  const std::string key = tiles::surface_kind_for_label(window.label());
  const config::SurfaceSize size{width, height};
  // The window is read before the file's lock is taken: never a window query under it.
  (void)config::update_app_config(*paths, [&](config::AppConfig& c) {
    // Checked again under the lock, since the setting may have been turned off after the first
    // read. An equal size also answers false, as nothing has changed.
    if (!c.remember_surface_size) return false;
    if (auto it = c.surface_sizes.find(key); it != c.surface_sizes.end() && it->second == size) return false;
    c.surface_sizes[key] = size;
    if (key == "noteTile") {
      c.surface_width = width;
      c.surface_height = height;
    }
    return true;
  });
}

}  // namespace zv::desktop::windows
