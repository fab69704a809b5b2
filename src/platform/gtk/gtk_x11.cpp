#include "platform/gtk/gtk_x11.h"

#include <gdk/gdkx.h>
#include <unistd.h>

namespace zv::platform::gtk {

std::uint64_t x11_window_id(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
  return static_cast<std::uint64_t>(GDK_WINDOW_XID(window));
}

guint32 x11_server_time(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

namespace {

// Xlib calls this when the connection is gone and ends the process if it
// returns, so it must not return. It runs inside whatever Xlib call noticed
// the loss, possibly with Xlib's and GDK's locks held and the main loop in an
// unknown state: the editors' unsaved text cannot be asked for then (that
// takes the pages' answers through the loop and the windows, which are gone
// with the display), and no allocation, lock or GLib call is safe. So the
// handler only writes one line and leaves with _exit(0).
int on_x_connection_lost(Display*) {
  static constexpr char line[] = "the X connection was lost: ending\n";
  (void)!::write(2, line, sizeof line - 1);
  ::_exit(0);
}

}  // namespace

void exit_cleanly_on_x_connection_loss() {
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(&on_x_connection_lost);
}

}  // namespace zv::platform::gtk
