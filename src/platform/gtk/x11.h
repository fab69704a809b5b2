// The few X11 facts the GTK backend needs, kept apart because Xlib's macros
// (Status, None, Bool) clash with the rest of the code. Main thread only.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>

namespace zv::platform::gtk {

// The X window id of a realized GDK window; 0 when it is not an X11 window.
std::uint64_t x11_window_id(GdkWindow* window);
// The X server's current time stamp for requests to the window manager;
// GDK_CURRENT_TIME when the window is not an X11 window.
guint32 x11_server_time(GdkWindow* window);
// Whether the window manager still holds the window: it has the WM_STATE
// property in the normal or iconic state. A window withdrawn just before keeps
// it until the manager has let go of it, and mapping it again before that
// races the manager (ICCCM 4.1.4). False when it is not an X11 window.
bool x11_window_manager_holds(GdkWindow* window);
// From now on, the loss of the X connection (the server ends or goes away)
// ends the process at once with status 0 instead of GDK's message and status
// 1: what the application holds is on disk already (the tile records are
// written as tiles change), and nothing more can be saved then.
void exit_cleanly_on_x_connection_loss();

}  // namespace zv::platform::gtk
