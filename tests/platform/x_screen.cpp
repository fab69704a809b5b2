/*
 * Talks to the X server over a connection of its own, opened from DISPLAY and closed again within
 * each call, so the functions share no state. One finds or creates a RandR mode and applies it to
 * the first CRTC and output; the other looks a window up in a list kept on the root window.
 */
#include "platform/x_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <string>

namespace zv::test {

bool set_screen_mode(int width, int height) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  Window root = DefaultRootWindow(d);
  bool ok = false;
  if (XRRScreenResources* res = XRRGetScreenResources(d, root); res) {
    if (res->ncrtc > 0 && res->noutput > 0) {
      RRMode mode = 0;
      for (int i = 0; i < res->nmode; ++i) {
        if (int(res->modes[i].width) == width && int(res->modes[i].height) == height) mode = res->modes[i].id;
      }
      if (mode == 0) {
        std::string name = std::to_string(width) + "x" + std::to_string(height);
        XRRModeInfo info;
        std::memset(&info, 0, sizeof info);
        info.width = width;
        info.height = height;
        info.hTotal = width;
        info.vTotal = height;
        // Refresh rate is dot clock / (hTotal * vTotal), so this gives 60 Hz: 1280x800 needs
        // 61,440,000. The UL keeps the product out of int.
        info.dotClock = 60UL * width * height;
        info.name = name.data();
        info.nameLength = static_cast<unsigned>(name.size());
        mode = XRRCreateMode(d, root, &info);
        XRRAddOutputMode(d, res->outputs[0], mode);
      }
      // In millimetres, rounded down: 1280x800 gives 338 by 211.
      const int mm_w = width * 254 / 960, mm_h = height * 254 / 960;  // 96 dpi
      const int screen = DefaultScreen(d);
      // The screen holds the mode: it grows before, and shrinks after, the mode changes.
      const bool larger = width > DisplayWidth(d, screen) || height > DisplayHeight(d, screen);
      if (larger) XRRSetScreenSize(d, root, width, height, mm_w, mm_h);
      ok = XRRSetCrtcConfig(d, res, res->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0, &res->outputs[0], 1) ==
           RRSetConfigSuccess;
      if (ok && !larger) XRRSetScreenSize(d, root, width, height, mm_w, mm_h);
      XSync(d, False);
    }
    XRRFreeScreenResources(res);
  }
  XCloseDisplay(d);
  return ok;
}

int stacking_place(std::uint64_t window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return -1;
  int place = -1;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), 0, 4096, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands over format 32 data as an array of C longs, 8 bytes each on 64-bit Linux, so
    // reading it as 32-bit integers would give wrong ids.
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (ids[i] == window) place = static_cast<int>(i);
    }
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  return place;
}

}  // namespace zv::test
