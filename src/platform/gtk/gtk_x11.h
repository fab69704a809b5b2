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

}  // namespace zv::platform::gtk
