#include "platform/gtk/x11.h"

#include <X11/Xutil.h>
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

bool x11_window_manager_holds(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  GdkDisplay* display = gdk_window_get_display(window);
  Atom wm_state = gdk_x11_get_xatom_by_name_for_display(display, "WM_STATE");
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  int rc = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), wm_state, 0, 2, False, wm_state,
                              &type, &format, &items, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  bool holds = false;
  if (rc == Success && data && format == 32 && items >= 1) {
    const long state = reinterpret_cast<long*>(data)[0];
    holds = state == NormalState || state == IconicState;
  }
  if (data) XFree(data);
  return holds;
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
