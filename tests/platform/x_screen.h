// The test session's X server seen and changed from outside GTK, as another
// client would: its screen set to another size through RandR (as a monitor's
// new mode, or a smaller monitor left after one was unplugged, does) and the
// window manager's stacking order. The screen is changed only on the session's
// own Xvfb (XSession::own_server): a display given to the tests stays as it is.
#pragma once

#include <cstdint>

namespace zv::test {

// Sets the first output to a mode of `width` by `height` (made when the server
// has none) and the screen to that size. False when the server cannot.
bool set_screen_mode(int width, int height);

// The place of the window (an X window id) in the window manager's stacking
// order (_NET_CLIENT_LIST_STACKING), bottom first; -1 when it is not in it.
int stacking_place(std::uint64_t window);

// The screen back at the session's size when the test ends.
class ScreenModeGuard {
 public:
  ScreenModeGuard(int width, int height) : width_(width), height_(height) {}
  ~ScreenModeGuard() { set_screen_mode(width_, height_); }
  ScreenModeGuard(const ScreenModeGuard&) = delete;
  ScreenModeGuard& operator=(const ScreenModeGuard&) = delete;

 private:
  int width_;
  int height_;
};

}  // namespace zv::test
