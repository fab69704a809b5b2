/*
 * Turns key symbols into key codes, fakes presses and locks the layout, each call opening and
 * closing its own X connection through a scoped holder.
 */
#include "x_keyboard.h"

#include <string>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zv::test {

namespace {

struct Connection {
  Display* display = XOpenDisplay(nullptr);
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

}  // namespace

std::optional<unsigned> keycode_of(std::string_view keysym_name) {
  Connection c;
  if (!c.display) return std::nullopt;
  KeySym keysym = XStringToKeysym(std::string(keysym_name).c_str());
  if (keysym == NoSymbol) return std::nullopt;
  KeyCode code = XKeysymToKeycode(c.display, keysym);
  if (code == 0) return std::nullopt;
  return code;
}

bool press_keycodes(std::initializer_list<unsigned> keycodes) {
  Connection c;
  if (!c.display) return false;
  bool ok = true;
  // The call stands before `&& ok`, so a failed key does not stop the later ones from being sent.
  for (unsigned k : keycodes) ok = XTestFakeKeyEvent(c.display, k, True, CurrentTime) != 0 && ok;
  for (auto it = keycodes.end(); it != keycodes.begin();) {
    --it;
    ok = XTestFakeKeyEvent(c.display, *it, False, CurrentTime) != 0 && ok;
  }
  XSync(c.display, False);
  return ok;
}

bool lock_layout_group(int group) {
  Connection c;
  if (!c.display) return false;
  if (!XkbLockGroup(c.display, XkbUseCoreKbd, static_cast<unsigned>(group))) return false;
  XSync(c.display, False);
  // Reading the state back confirms the lock: a group the server brought into range differs from
  // the one asked and gives false.
  XkbStateRec state{};
  return XkbGetState(c.display, XkbUseCoreKbd, &state) == Success && state.group == group;
}

}  // namespace zv::test
