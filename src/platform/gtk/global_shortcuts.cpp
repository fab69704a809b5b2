/*
 * Turns key chords into passive X key grabs and reports their presses and releases to one handler.
 * Registration translates a chord to a key code and modifier mask, grabs it on the root window and
 * records it in grabs_; the event filter then looks up incoming key events in that list. The list
 * belongs to the main thread, so the public calls that touch it go through on_main, while the
 * handler has a mutex of its own. The held flag of a Grab ties a press to its release and keeps
 * repeats from the handler.
 */
#include "platform/gtk/global_shortcuts.h"

#include <gdk/gdk.h>

#include <array>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/gtk/errors.h"

// Xlib last: its macros (Status, None, Bool) would clash with the code above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status

namespace zv::platform::gtk {

namespace {

struct NamedKeysym {
  std::string_view code;
  KeySym keysym;
};

// The named keys and signs of a chord, by KeyboardEvent.code.
constexpr std::array<NamedKeysym, 26> kNamedKeysyms{{
    {"Space", XK_space},
    {"Tab", XK_Tab},
    {"Enter", XK_Return},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Escape", XK_Escape},
    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Prior},
    {"PageDown", XK_Next},
    {"Insert", XK_Insert},
    {"Quote", XK_apostrophe},
    {"Comma", XK_comma},
    {"Minus", XK_minus},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"Semicolon", XK_semicolon},
    {"Equal", XK_equal},
    {"BracketLeft", XK_bracketleft},
    {"Backslash", XK_backslash},
    {"BracketRight", XK_bracketright},
    {"Backquote", XK_grave},
}};

// Letters, digits and function keys are computed from their place in a run of keysyms, and the
// rest comes from the table: "KeyC" gives XK_a + 2, which is XK_c, and "F12" gives XK_F1 + 11.
// "F0", "F25" and unknown names give NoSymbol.
KeySym keysym_for_code(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + (code[3] - 'A');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return XK_0 + (code[5] - '0');
  }
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return NoSymbol;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
    return NoSymbol;
  }
  for (const auto& k : kNamedKeysyms) {
    if (k.code == code) return k.keysym;
  }
  return NoSymbol;
}

// The modifier mask bits that hold a keysym's key (Alt, Super, Num Lock).
unsigned int mask_of(Display* dpy, KeySym keysym, unsigned int fallback) {
  KeyCode kc = XKeysymToKeycode(dpy, keysym);
  if (kc == 0) return fallback;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return fallback;
  unsigned int mask = 0;
  // The map has eight rows of max_keypermod key codes, and the row number is the mask bit: a key
  // found in row 3 gives 1 << 3, which is Mod1Mask. Unused slots hold 0, so a key code of 0 must
  // not get this far.
  for (int m = 0; m < 8; ++m) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[m * map->max_keypermod + k] == kc) mask |= 1u << m;
    }
  }
  XFreeModifiermap(map);
  return mask != 0 ? mask : fallback;
}

// A registered chord with the key code and modifiers it was grabbed with, so that ungrab and the
// filter use the same values. The lock bits are not part of mods.
struct Grab {
  KeyChord chord;
  KeyCode keycode = 0;
  unsigned int mods = 0;
  bool held = false;  // pressed and not yet released: the key's repeats are no presses
};

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(GtkMainThread& main) : main_(main) {}
  ~X11GlobalShortcuts() override {
    // The filter was given a bare pointer to this object, so GDK must forget it before the object
    // goes.
    if (filtering_) gdk_window_remove_filter(nullptr, &X11GlobalShortcuts::filter, this);
  }

  void set_handler(Handler handler) override {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
  }

  core::Status register_chord(const KeyChord& chord) override {
    return on_main<core::Status>([&] { return register_on_main(chord); });
  }

  core::Status unregister_chord(const KeyChord& chord) override {
    return on_main<core::Status>([&]() -> core::Status {
      for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
        if (it->chord == chord) {
          ungrab(*it);
          grabs_.erase(it);
          return {};
        }
      }
      return std::unexpected(framework_error(fmt::format("shortcut {} is not registered", describe(chord))));
    });
  }

  core::Status unregister_all() override {
    return on_main<core::Status>([&]() -> core::Status {
      for (const Grab& g : grabs_) ungrab(g);
      grabs_.clear();
      return {};
    });
  }

  bool is_registered(const KeyChord& chord) override {
    return on_main<bool>([&] {
      for (const Grab& g : grabs_) {
        if (g.chord == chord) return true;
      }
      return false;
    });
  }

 private:
  // Runs the work at once on the main thread, or hands it over and waits, which is why the
  // callers' lambdas may capture by reference. If the main thread no longer takes work, the
  // optional stays empty and the answer is false or an error.
  template <class R, class F>
  R on_main(F&& work) {
    if (main_.is_main_thread()) return work();
    std::optional<R> out;
    if (!main_.call([&] { out.emplace(work()); })) {
      if constexpr (std::is_same_v<R, bool>) {
        return false;
      } else {
        return std::unexpected(framework_error("the application is not running"));
      }
    }
    return std::move(*out);
  }

  static std::string describe(const KeyChord& chord) {
    std::string out;
    if (chord.modifiers & key_modifier::ctrl) out += "Ctrl+";
    if (chord.modifiers & key_modifier::alt) out += "Alt+";
    if (chord.modifiers & key_modifier::shift) out += "Shift+";
    if (chord.modifiers & key_modifier::super) out += "Super+";
    return out + chord.code;
  }

  Display* display() const {
    GdkDisplay* d = gdk_display_get_default();
    if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(d);
  }

  // Read once, before the first grab, so that grabbing, ungrabbing and filtering agree on the
  // masks. A keyboard without Num Lock leaves its mask at 0, and lock_variants then gives two
  // masks instead of four.
  void learn_masks(Display* dpy) {
    if (masks_known_) return;
    alt_mask_ = mask_of(dpy, XK_Alt_L, Mod1Mask);
    super_mask_ = mask_of(dpy, XK_Super_L, Mod4Mask);
    num_lock_mask_ = mask_of(dpy, XK_Num_Lock, 0);
    masks_known_ = true;
  }

  unsigned int x_mods(std::uint32_t mods) const {
    unsigned int out = 0;
    if (mods & key_modifier::ctrl) out |= ControlMask;
    if (mods & key_modifier::alt) out |= alt_mask_;
    if (mods & key_modifier::shift) out |= ShiftMask;
    if (mods & key_modifier::super) out |= super_mask_;
    return out;
  }

  // X compares a grab's modifiers exactly, so a chord grabbed without the lock bits would go dead
  // while Caps Lock is on. With Num Lock on 0x10, Ctrl (0x4) is grabbed as 0x4, 0x6, 0x14 and
  // 0x16.
  std::vector<unsigned int> lock_variants() const {
    std::vector<unsigned int> v{0, LockMask};
    if (num_lock_mask_ != 0) {
      v.push_back(num_lock_mask_);
      v.push_back(num_lock_mask_ | LockMask);
    }
    return v;
  }

  core::Status register_on_main(const KeyChord& chord) {
    // Registering a chord twice succeeds and leaves a single grab, so one unregister_chord call
    // removes it.
    for (const Grab& g : grabs_) {
      if (g.chord == chord) return {};
    }
    Display* dpy = display();
    if (!dpy) return std::unexpected(framework_error("global shortcuts need an X11 display"));
    learn_masks(dpy);
    KeySym keysym = keysym_for_code(chord.code);
    if (keysym == NoSymbol) return std::unexpected(framework_error(fmt::format("unknown key {}", chord.code)));
    KeyCode keycode = XKeysymToKeycode(dpy, keysym);
    if (keycode == 0) {
      return std::unexpected(framework_error(fmt::format("key {} has no key code on this keyboard", chord.code)));
    }
    if (!filtering_) {
      // A held key then repeats as presses alone, without a release before each.
      Bool detectable = False;
      XkbSetDetectableAutoRepeat(dpy, True, &detectable);
      // A null window makes the filter see the events of all windows, so it has to check for the
      // root window itself.
      gdk_window_add_filter(nullptr, &X11GlobalShortcuts::filter, this);
      filtering_ = true;
    }
    Grab grab{chord, keycode, x_mods(chord.modifiers)};
    ::Window root = DefaultRootWindow(dpy);
    GdkDisplay* gdk_dpy = gdk_display_get_default();
    // A refused XGrabKey is reported later as an X error, which would end the program outside a
    // trap. Popping the trap waits for the server and returns the error.
    gdk_x11_display_error_trap_push(gdk_dpy);
    for (unsigned int lock : lock_variants()) {
      XGrabKey(dpy, keycode, grab.mods | lock, root, False, GrabModeAsync, GrabModeAsync);
    }
    int error = gdk_x11_display_error_trap_pop(gdk_dpy);
    if (error != 0) {
      // Some lock variants may have been grabbed before one was refused, so all of them are
      // released. The chord is not in grabs_ yet, so nothing else needs undoing.
      ungrab(grab);
      std::string why =
          error == BadAccess ? "the shortcut is held by another program" : fmt::format("X error {}", error);
      return std::unexpected(framework_error(fmt::format("failed to register shortcut {}: {}", describe(chord), why)));
    }
    // A key already held when its chord is grabbed (the chord just recorded,
    // still down when the recording ends) is no press: the presses its
    // auto-repeat sends from now on are dropped until it is let go.
    if (key_is_down(dpy, keycode)) {
      grab.held = true;
      watch_release(keycode);
    }
    grabs_.push_back(std::move(grab));
    return {};
  }

  static bool key_is_down(Display* dpy, KeyCode keycode) {
    // One bit per key code, 256 in all: key code 38 is bit 6 of byte 4.
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
  }

  // Its release may reach another client (the modifiers let go first leave the
  // grab inactive): the key itself is looked at until it is up.
  void watch_release(KeyCode keycode) {
    main_.post_after(std::chrono::milliseconds(50), [this, keycode] {
      Display* dpy = display();
      bool grabbed = false;
      // The polling stops by itself once no grab uses this key any more. Otherwise it looks again
      // every 50 ms, and when the key is up it clears held for all chords on that key, whatever
      // their modifiers.
      for (const Grab& g : grabs_) grabbed = grabbed || g.keycode == keycode;
      if (!dpy || !grabbed) return;
      if (key_is_down(dpy, keycode)) {
        watch_release(keycode);
        return;
      }
      for (Grab& g : grabs_) {
        if (g.keycode == keycode) g.held = false;
      }
    });
  }

  void ungrab(const Grab& g) {
    Display* dpy = display();
    if (!dpy) return;
    GdkDisplay* gdk_dpy = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_dpy);
    for (unsigned int lock : lock_variants()) XUngrabKey(dpy, g.keycode, g.mods | lock, DefaultRootWindow(dpy));
    gdk_x11_display_error_trap_pop_ignored(gdk_dpy);
  }

  // One press and one release reach the handler per physical press of a
  // chord: the presses a held key repeats are dropped, and so are the releases
  // of a server without detectable auto-repeat. A release is matched by its
  // key alone, since the modifiers may have been let go first.
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer data) {
    auto* self = static_cast<X11GlobalShortcuts*>(data);
    auto* xe = static_cast<XEvent*>(xevent);
    if (xe->type != KeyPress && xe->type != KeyRelease) return GDK_FILTER_CONTINUE;
    Display* dpy = self->display();
    if (!dpy || xe->xkey.window != DefaultRootWindow(dpy)) return GDK_FILTER_CONTINUE;
    if (xe->type == KeyRelease) return self->on_release(dpy, xe);
    // Lock keys and mouse buttons also show in the event's state and are masked out here: Ctrl
    // with Num Lock on 0x10 arrives as 0x14 and is compared as 0x4.
    const unsigned int relevant = ControlMask | ShiftMask | self->alt_mask_ | self->super_mask_;
    const unsigned int mods = xe->xkey.state & relevant;
    for (Grab& g : self->grabs_) {
      if (g.keycode != xe->xkey.keycode || g.mods != mods) continue;
      if (g.held) return GDK_FILTER_REMOVE;
      g.held = true;
      self->deliver(g.chord, true);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkFilterReturn on_release(Display* dpy, XEvent* xe) {
    Grab* released = nullptr;
    for (Grab& g : grabs_) {
      if (g.keycode == xe->xkey.keycode && g.held) released = &g;
    }
    if (!released) return GDK_FILTER_CONTINUE;
    // held stays true here, so the filter also drops the press that follows.
    if (is_auto_repeat(dpy, xe)) return GDK_FILTER_REMOVE;
    released->held = false;
    deliver(released->chord, false);
    return GDK_FILTER_REMOVE;
  }

  // The chord is taken by value because the handler may unregister it, which erases the Grab it
  // came from. The handler is copied out so that it runs without the mutex and may itself call
  // set_handler.
  void deliver(KeyChord chord, bool pressed) {
    Handler handler;
    {
      std::lock_guard lock(handler_mutex_);
      handler = handler_;
    }
    if (handler) handler(chord, pressed);
  }

  // A release followed at once by a press of the same key at the same time is
  // the keyboard's auto-repeat, not a release.
  static bool is_auto_repeat(Display* dpy, XEvent* release) {
    // XPeekEvent would block on an empty queue, hence this check. Peeking leaves the press in the
    // queue for the filter.
    if (XEventsQueued(dpy, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(dpy, &next);
    return next.type == KeyPress && next.xkey.time == release->xkey.time && next.xkey.keycode == release->xkey.keycode;
  }

  GtkMainThread& main_;
  std::mutex handler_mutex_;
  Handler handler_;
  // Main thread only.
  std::vector<Grab> grabs_;
  bool filtering_ = false;
  bool masks_known_ = false;
  unsigned int alt_mask_ = Mod1Mask;
  unsigned int super_mask_ = Mod4Mask;
  unsigned int num_lock_mask_ = 0;
};

}  // namespace

// Makes no X call yet: the masks and the event filter are set up by register_on_main when they are
// first needed.
std::shared_ptr<GlobalShortcuts> make_x11_global_shortcuts(GtkMainThread& main) {
  return std::make_shared<X11GlobalShortcuts>(main);
}

}  // namespace zv::platform::gtk
