// The application's windows as a whole: showing (or re-creating) the main
// window, the handler of every window event, the visibility toggle and the
// remembered surface sizes.
//
// on_window_event runs on the main thread (the backend calls it there):
//   close requested: the calendar records its bounds; notepads and tiles
//     remember their surface size; `main` hides to the tray (closeToTray on,
//     or the settings unreadable, and a tray icon really shown) or quits
//     through quit_application (quit.h: the editors save first);
//   destroyed: the tile bookkeeping of tile_windows.h;
//   focus gained on a tile: a bottom tile is pushed down again.
// Failures are ignored or written to standard error as one line.
#pragma once

#include <string_view>

#include "core/app_error.h"
#include "platform/app_handle.h"

namespace zv::desktop::windows {

// Closes the pending hidden windows, then brings `main` back (title of the
// interface language, un-minimise, show, focus) or creates it 1180 by 760.
core::Status show_main_window(platform::AppHandle& app);

void on_window_event(platform::AppHandle& app, platform::Window& window, const platform::WindowEvent& event);

// The monitors changed (main thread): a main window that is not maximized and
// now lies partly off them is moved onto the work area of the monitor it
// mostly lies on (the primary one when none), no larger than that work area;
// the tiles as bring_tiles_on_screen (tile_windows.h) says.
void on_screen_changed(platform::AppHandle& app);

// Hides every visible ordinary window (not tiles, not tile surfaces) and
// remembers them, or shows the remembered ones again; with nothing to hide it
// shows the main window.
void toggle_windows_visibility(platform::AppHandle& app);

// Stores the window's logical inner size as its surface kind's size (and for
// note tiles as surfaceWidth/Height) when rememberSurfaceSize is on; a window
// folded into a capsule keeps the stored size.
void remember_surface_size(platform::AppHandle& app, platform::Window& window);

}  // namespace zv::desktop::windows
