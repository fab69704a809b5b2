/*
 * Asks a window to close by interning the two protocol atoms and posting one client message
 * straight to it over a short-lived connection.
 */
#include "x_client_message.h"

#include <X11/Xlib.h>

namespace zv::test {

bool send_wm_delete_window(std::uint64_t xid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, xid, False, NoEventMask, &event) != 0;
  // Waits until the server has processed the send before the connection closes.
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

}  // namespace zv::test
