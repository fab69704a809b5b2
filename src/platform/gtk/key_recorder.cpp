/*
 * Records key presses for one window at a time: it grabs the keyboard, turns each press that has a
 * name into a RecordedKey and hands it to a callback. start() moves to the main thread, ends
 * whatever recording is running, then grabs and connects the signal handlers. A recording ends
 * silently through stop() or a new start(), or by itself (time limit, lost focus, a destroyed
 * window, a new page load), and then the ended callback is called. Both ways go through release(),
 * which raises generation_ so that timers and posted work of an older recording do nothing.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/gtk/errors.h"
#include "platform/gtk/global_shortcuts.h"
#include "platform/gtk/window_registry.h"

// Xlib last: its macros (Status, None, Bool) would clash with the code above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status

namespace zv::platform::gtk {

namespace {

struct KeyName {
  guint keyval;
  std::string_view name;
};

// Several keyvals may share a name: Shift+Tab arrives as ISO_Left_Tab, and the keypad's navigation
// keys take the names of the main block. The size must match the number of entries; a spare one
// would be keyval 0 with an empty name.
constexpr std::array<KeyName, 40> kKeyNames{{
    {GDK_KEY_BackSpace, "Backspace"},
    {GDK_KEY_Tab, "Tab"},
    {GDK_KEY_ISO_Left_Tab, "Tab"},
    {GDK_KEY_Return, "Enter"},
    {GDK_KEY_KP_Enter, "Enter"},
    {GDK_KEY_Escape, "Escape"},
    {GDK_KEY_space, "Space"},
    {GDK_KEY_Page_Up, "PageUp"},
    {GDK_KEY_Page_Down, "PageDown"},
    {GDK_KEY_End, "End"},
    {GDK_KEY_Home, "Home"},
    {GDK_KEY_Left, "ArrowLeft"},
    {GDK_KEY_Up, "ArrowUp"},
    {GDK_KEY_Right, "ArrowRight"},
    {GDK_KEY_Down, "ArrowDown"},
    {GDK_KEY_Insert, "Insert"},
    {GDK_KEY_Delete, "Delete"},
    {GDK_KEY_KP_Multiply, "NumpadMultiply"},
    {GDK_KEY_KP_Add, "NumpadAdd"},
    {GDK_KEY_KP_Subtract, "NumpadSubtract"},
    {GDK_KEY_KP_Decimal, "NumpadDecimal"},
    {GDK_KEY_KP_Divide, "NumpadDivide"},
    {GDK_KEY_semicolon, ";"},
    {GDK_KEY_equal, "="},
    {GDK_KEY_comma, ","},
    {GDK_KEY_minus, "-"},
    {GDK_KEY_period, "."},
    {GDK_KEY_slash, "/"},
    {GDK_KEY_grave, "`"},
    {GDK_KEY_bracketleft, "["},
    {GDK_KEY_backslash, "\\"},
    {GDK_KEY_bracketright, "]"},
    {GDK_KEY_apostrophe, "'"},
    {GDK_KEY_KP_Home, "Home"},
    {GDK_KEY_KP_End, "End"},
    {GDK_KEY_KP_Left, "ArrowLeft"},
    {GDK_KEY_KP_Right, "ArrowRight"},
    {GDK_KEY_KP_Up, "ArrowUp"},
    {GDK_KEY_KP_Down, "ArrowDown"},
    {GDK_KEY_KP_Delete, "Delete"},
}};

// Relies on letters, digits and function keys having consecutive keyvals: GDK_KEY_h is 7 after
// GDK_KEY_a, so it gives 'A' + 7, "H". Both letter cases give the capital. Symbols outside the
// ranges and the table, such as "!", give nullopt.
std::optional<std::string> name_of(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return std::string(1, static_cast<char>('A' + (keyval - GDK_KEY_a)));
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return std::string(1, static_cast<char>('A' + (keyval - GDK_KEY_A)));
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return std::string(1, static_cast<char>('0' + (keyval - GDK_KEY_0)));
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return fmt::format("F{}", keyval - GDK_KEY_F1 + 1);
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return fmt::format("Numpad{}", keyval - GDK_KEY_KP_0);
  for (const auto& k : kKeyNames) {
    if (k.keyval == keyval) return std::string(k.name);
  }
  return std::nullopt;
}

// The key as it is named on the keyboard: the unshifted symbol of its key
// (Shift+1 is "1", not "!"); keypad digits as typed. A key whose symbol in
// the active layout has no name (a Cyrillic or Greek letter) is named by the
// unshifted symbol it has in another layout of the keymap, so the key of H is
// "H" while a Russian layout is active, as the shortcut grabbed for it fires.
std::optional<std::string> recorded_name(GdkEventKey* event) {
  // Must come before the translation below: without Num Lock in the state, the keypad's 7 would
  // translate to KP_Home and be named "Home" instead of "Numpad7".
  if (event->keyval >= GDK_KEY_KP_0 && event->keyval <= GDK_KEY_KP_9) return name_of(event->keyval);
  guint base = event->keyval;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  guint level0 = 0;
  // State 0 drops Shift and the locks but keeps the event's layout group. If the translation
  // fails, the keyval of the event stands.
  if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0),
                                          event->group, &level0, nullptr, nullptr, nullptr)) {
    base = level0;
  }
  if (auto n = name_of(base)) return n;
  // Helps where only the shifted symbol has a name: on a French layout the key of 1 gives "&"
  // unshifted, which has no name, while Shift types "1".
  if (auto n = name_of(event->keyval)) return n;
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  std::optional<std::string> other;
  if (gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, &keys, &keyvals, &count)) {
    gint best_group = G_MAXINT;
    for (gint i = 0; i < count; ++i) {
      // Takes unshifted symbols only and, among those with a name, the one of the lowest group.
      // With Russian as group 0 and US as group 1, the key of H finds no name in group 0, leaves
      // best_group alone, and gets "H" from group 1.
      if (keys[i].level != 0 || keys[i].group >= best_group) continue;
      if (auto n = name_of(keyvals[i])) {
        other = std::move(n);
        best_group = keys[i].group;
      }
    }
    // GDK hands both arrays over to the caller.
    g_free(keys);
    g_free(keyvals);
  }
  return other;
}

class GtkKeyRecorderImpl final : public KeyRecorder {
 public:
  GtkKeyRecorderImpl(GtkMainThread& main, GtkWindows& windows) : main_(main), windows_(windows) {}
  // The backend stops a recording before its loop and windows go.
  ~GtkKeyRecorderImpl() override = default;

  core::Status start(std::string_view label, std::chrono::milliseconds limit,
                     std::function<void(const RecordedKey&)> on_key, std::function<void()> ended) override {
    if (main_.is_main_thread()) return start_on_main(std::string(label), limit, std::move(on_key), std::move(ended));
    // Stays the result when call() returns false without having run the work. Capturing by
    // reference works because call() blocks until the work is done or can no longer run.
    core::Status out = std::unexpected(loop_ended());
    main_.call([&] { out = start_on_main(std::string(label), limit, std::move(on_key), std::move(ended)); });
    return out;
  }

  // Does not call the ended callback. Off the main thread it waits, so the grab is gone on return
  // unless the loop has ended.
  void stop() override {
    if (main_.is_main_thread()) {
      release();
    } else {
      main_.call([this] { release(); });
    }
  }

  // May be called from any thread, hence the mutex; the other fields of a recording belong to the
  // main thread.
  std::optional<std::string> recording_label() override {
    std::lock_guard lock(label_mutex_);
    return label_;
  }

 private:
  core::Status start_on_main(std::string label, std::chrono::milliseconds limit,
                             std::function<void(const RecordedKey&)> on_key, std::function<void()> ended) {
    // Comes before the checks, so a start that fails still ends the previous recording, without
    // calling its ended callback.
    release();
    auto record = windows_.record(label);
    if (!record || !record->alive || !record->window) return std::unexpected(window_gone());
    GdkWindow* gdk_window = gtk_widget_get_window(record->window);
    // A window that is not realized has no GdkWindow, and a hidden one cannot hold a grab.
    if (!gdk_window || !gtk_widget_get_visible(record->window)) {
      return std::unexpected(framework_error(fmt::format("window `{}` is not shown", label)));
    }
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    // With owner_events FALSE the key events are reported to this toplevel's GdkWindow, where the
    // handlers below receive them. No member is set until the grab succeeds, so a failed start has
    // nothing to undo.
    GdkGrabStatus grabbed =
        gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr, nullptr, nullptr, nullptr);
    if (grabbed != GDK_GRAB_SUCCESS) {
      return std::unexpected(framework_error(fmt::format("cannot grab the keyboard (status {})", int(grabbed))));
    }
    seat_ = seat;
    // The references keep the window and view valid until release() has disconnected from them,
    // even if they are destroyed first.
    window_ = GTK_WIDGET(g_object_ref(record->window));
    view_ = record->view ? WEBKIT_WEB_VIEW(g_object_ref(record->view)) : nullptr;
    // The progress check matters for a view that has not begun its first load: it is not loading,
    // yet no page has loaded either.
    page_loaded_ =
        view_ && !webkit_web_view_is_loading(view_) && webkit_web_view_get_estimated_load_progress(view_) >= 1.0;
    on_key_ = std::move(on_key);
    ended_ = std::move(ended);
    // Handlers connected here run before the window's own key handling, so returning TRUE keeps
    // the key from the page.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkKeyRecorderImpl::on_press), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(&GtkKeyRecorderImpl::on_release), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkKeyRecorderImpl::on_focus_out), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkKeyRecorderImpl::on_destroy), this);
    if (view_) g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkKeyRecorderImpl::on_load_changed), this);
    // GDK hides focus changes while the keyboard is grabbed: the X input
    // focus itself is looked at a few times a second.
    gdk_window_ = GDK_WINDOW(g_object_ref(gdk_window));
    // Example: the first recording has generation 1, its release makes it 2, and the next start 3.
    // A callback still holding 1 then does nothing.
    const std::uint64_t generation = ++generation_;
    timer_ = main_.post_after(limit, [this, generation] {
      if (generation == generation_) end_by_itself();
    });
    watch_focus(generation);
    {
      // Published last, so recording_label() names a window only once its recording is fully set
      // up.
      std::lock_guard lock(label_mutex_);
      label_ = std::move(label);
    }
    return {};
  }

  // Ends the recording without telling anyone. Main thread.
  void release() {
    // A null window_ means no recording, which makes repeated calls harmless.
    if (!window_) return;
    ++generation_;
    // Either timer may be the one that led here; cancelling a timer that has already fired does
    // nothing.
    main_.cancel_timer(timer_);
    main_.cancel_timer(focus_timer_);
    g_signal_handlers_disconnect_by_data(window_, this);
    g_clear_object(&gdk_window_);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (seat_) gdk_seat_ungrab(seat_);
    g_clear_object(&view_);
    g_clear_object(&window_);
    seat_ = nullptr;
    on_key_ = nullptr;
    ended_ = nullptr;
    std::lock_guard lock(label_mutex_);
    label_.reset();
  }

  void end_by_itself() {
    // Copied because release() clears ended_. It is called last, when the grab and label are gone,
    // so the callback may start a new recording.
    auto ended = ended_;
    release();
    if (ended) ended();
  }

  // Lone modifiers pass on unrecorded, and a key without a name is swallowed unreported.
  // Ctrl+Shift+1 is reported as key "1" with ctrl and shift set. A reported key does not end the
  // recording, so further presses are reported too.
  static gboolean on_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkKeyRecorderImpl*>(data);
    if (event->is_modifier) return FALSE;
    auto name = recorded_name(event);
    if (!name) return TRUE;
    RecordedKey key;
    key.key = std::move(*name);
    key.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    key.alt = (event->state & GDK_MOD1_MASK) != 0;
    key.shift = (event->state & GDK_SHIFT_MASK) != 0;
    // The Super key commonly shows up as Mod4 on X11, so any of the three masks counts as meta.
    key.meta = (event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK | GDK_META_MASK)) != 0;
    if (self->on_key_) self->on_key_(key);
    return TRUE;
  }

  // Swallows the releases that belong to swallowed presses, so the page does not see a release
  // without its press.
  static gboolean on_release(GtkWidget*, GdkEventKey* event, gpointer) { return event->is_modifier ? FALSE : TRUE; }

  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    end_later(static_cast<GtkKeyRecorderImpl*>(data));
    return FALSE;
  }

  // Each look arms the next one 200 ms later, so focus_timer_ holds the latest timer for release()
  // to cancel. The chain stops when the generation changes or the focus has left.
  void watch_focus(std::uint64_t generation) {
    focus_timer_ = main_.post_after(std::chrono::milliseconds(200), [this, generation] {
      if (generation != generation_ || !gdk_window_) return;
      Display* dpy = GDK_WINDOW_XDISPLAY(gdk_window_);
      if (!focus_within(dpy, GDK_WINDOW_XID(gdk_window_))) {
        end_by_itself();
        return;
      }
      watch_focus(generation);
    });
  }

  // Whether the X input focus is the window or one of its descendants.
  static bool focus_within(Display* dpy, ::Window top) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    // Climbs from the focused window towards the root. If the focus is a grandchild of top, the
    // third pass matches; a window of another application reaches the root first and gives false.
    // 0 and PointerRoot are special focus values, not windows. The depth limit bounds the number
    // of round trips to the server.
    for (int depth = 0; focus != 0 && focus != PointerRoot && depth < 64; ++depth) {
      if (focus == top) return true;
      ::Window root = 0;
      ::Window parent = 0;
      ::Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(dpy, focus, &root, &parent, &children, &count)) return false;
      // Only the parent is needed, but XQueryTree also allocates a list of children that the
      // caller must free.
      if (children) XFree(children);
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  }

  // Ended from an idle: the event or signal is still being delivered.
  static void end_later(GtkKeyRecorderImpl* self) {
    // Captured now, so if another recording starts before the idle runs, that one is not ended by
    // mistake.
    const std::uint64_t generation = self->generation_;
    self->main_.post([self, generation] {
      if (generation == self->generation_) self->end_by_itself();
    });
  }

  // Ends at once, not from an idle; the reference taken at the start keeps the window object valid
  // during release().
  static void on_destroy(GtkWidget*, gpointer data) { static_cast<GtkKeyRecorderImpl*>(data)->end_by_itself(); }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
    auto* self = static_cast<GtkKeyRecorderImpl*>(data);
    // Only a new load of a page that had loaded ends it: a window still
    // loading its first page when the recording began goes on.
    if (load_event == WEBKIT_LOAD_FINISHED) self->page_loaded_ = true;
    if (load_event != WEBKIT_LOAD_STARTED || !self->page_loaded_) return;
    end_later(self);
  }

  GtkMainThread& main_;
  GtkWindows& windows_;
  // Main thread only.
  GdkSeat* seat_ = nullptr;
  // Non-null exactly while a recording runs.
  GtkWidget* window_ = nullptr;
  GdkWindow* gdk_window_ = nullptr;
  // Null when the window's record has no view; page loads are then not watched.
  WebKitWebView* view_ = nullptr;
  std::function<void(const RecordedKey&)> on_key_;
  std::function<void()> ended_;
  bool page_loaded_ = false;
  TimerId timer_ = 0;
  TimerId focus_timer_ = 0;
  // Raised at each start and each release, so a captured value matches only while its own
  // recording runs.
  std::uint64_t generation_ = 0;
  std::mutex label_mutex_;
  std::optional<std::string> label_;
};

}  // namespace

// The recorder keeps plain references, so both arguments must outlive it.
std::shared_ptr<KeyRecorder> make_gtk_key_recorder(GtkMainThread& main, GtkWindows& windows) {
  return std::make_shared<GtkKeyRecorderImpl>(main, windows);
}

}  // namespace zv::platform::gtk
