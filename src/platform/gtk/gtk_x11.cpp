#include "platform/gtk/gtk_x11.h"

#include <gdk/gdkx.h>

namespace zv::platform::gtk {

std::uint64_t x11_window_id(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
  return static_cast<std::uint64_t>(GDK_WINDOW_XID(window));
}

guint32 x11_server_time(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

}  // namespace zv::platform::gtk
