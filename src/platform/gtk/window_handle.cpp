/*
 * Turns calls on a window handle into closures over the window's record and runs them on the GTK
 * main thread. Commands go through act, which runs them at once there and posts them from other
 * threads, where a later failure goes unreported; reads go through query, which holds the caller
 * until the answer is in. Both reach the record through a weak pointer and refuse once it is gone
 * or no longer alive. Callers mostly deal in physical pixels and GDK in logical ones, so values
 * are divided by the window's whole-number scale going in and multiplied by it coming out.
 */
#include "platform/gtk/window_handle.h"

#include <cmath>
#include <optional>
#include <utility>

#include "platform/gtk/errors.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/window_geometry.h"
#include "platform/gtk/window_signals.h"
#include "platform/gtk/x11.h"

namespace zv::platform::gtk {

namespace {

GdkWindowEdge edge_for(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::east:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::north:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::north_west:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeDirection::south:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::south_east:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeDirection::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeDirection::west:
      return GDK_WINDOW_EDGE_WEST;
  }
  // Reached only by a value that matches none of the cases above, such as one cast from an
  // integer.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// The pointer in GDK (logical) root coordinates and an X server time stamp,
// as window-manager requests want them.
struct PointerAt {
  // Stays at the root origin when the display has no seat or the seat no pointer.
  int x = 0;
  int y = 0;
  guint32 time = GDK_CURRENT_TIME;
};

PointerAt pointer_for(GtkWidget* window) {
  PointerAt at;
  GdkDisplay* display = gtk_widget_get_display(window);
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
  }
  at.time = gtk_get_current_event_time();
  // An action posted from another thread runs outside any input event, so there is no event time
  // to take and the X server is asked for its own.
  if (at.time == GDK_CURRENT_TIME) at.time = x11_server_time(gtk_widget_get_window(window));
  return at;
}

// Window managers weigh a focus request by its time stamp and may turn down one that looks older
// than the user's last input, so the same fallback as in pointer_for supplies a real time.
guint32 user_time(GtkWidget* window) {
  guint32 t = gtk_get_current_event_time();
  if (t == GDK_CURRENT_TIME) t = x11_server_time(gtk_widget_get_window(window));
  return t;
}

}  // namespace

// The record owns this handle through its `handle` field, so the way back is weak: two strong
// pointers would keep both alive for ever. The label is copied so that it can be read on any
// thread and after the window is gone.
GtkWindowHandle::GtkWindowHandle(GtkMainThread& main, std::shared_ptr<WindowRecord> record)
    : main_(main), record_(record), label_(record->label) {}

// On the main thread the caller gets the action's own status. From elsewhere, or with
// `always_post`, success means only that the action was queued.
core::Status GtkWindowHandle::act(std::function<core::Status(WindowRecord&)> action, bool always_post) {
  if (main_.is_main_thread() && !always_post) {
    // This strong pointer holds the record through the action: destroying the window can take it
    // off the registry's list, and `*r` must outlive that.
    auto r = record_.lock();
    if (!r || !r->alive) return std::unexpected(window_gone());
    return action(*r);
  }
  // Only the record's existence is tested here, since `alive` belongs to the main thread; the
  // posted closure tests it when it runs.
  if (record_.expired()) return std::unexpected(window_gone());
  if (main_.ended()) return std::unexpected(loop_ended());
  // Captures a copy of the weak pointer and not `this`, so the handle may be released before the
  // loop gets here. A window destroyed in the meantime turns the action into nothing.
  main_.post([weak = record_, action = std::move(action)] {
    if (auto r = weak.lock(); r && r->alive) (void)action(*r);
  });
  return {};
}

template <class T>
core::Result<T> GtkWindowHandle::query(std::function<core::Result<T>(WindowRecord&)> q) {
  // Capturing by reference is sound because the calling thread waits in `call` until this has run.
  auto run = [&]() -> core::Result<T> {
    auto r = record_.lock();
    if (!r || !r->alive) return std::unexpected(window_gone());
    return q(*r);
  };
  if (main_.is_main_thread()) return run();
  // Empty until the main thread has filled it. A false return from `call` means it was never
  // filled, so it may be dereferenced only after a true one.
  std::optional<core::Result<T>> out;
  if (!main_.call([&] { out = run(); })) return std::unexpected(loop_ended());
  return std::move(*out);
}

core::Status GtkWindowHandle::show() {
  return act([](WindowRecord& r) -> core::Status {
    show_window(r, ShowHow::plain, GDK_CURRENT_TIME);
    return {};
  });
}

core::Status GtkWindowHandle::show_inactive() {
  return act([](WindowRecord& r) -> core::Status {
    show_window(r, ShowHow::inactive, GDK_CURRENT_TIME);
    return {};
  });
}

core::Status GtkWindowHandle::hide() {
  return act([](WindowRecord& r) -> core::Status {
    hide_window(r);
    return {};
  });
}

core::Status GtkWindowHandle::set_focus() {
  return act([](WindowRecord& r) -> core::Status {
    // Presenting a window would also show it: a hidden one stays hidden.
    if (!gtk_widget_get_visible(r.window)) return {};
    show_window(r, ShowHow::focused, user_time(r.window));
    return {};
  });
}

core::Status GtkWindowHandle::raise() {
  return act([](WindowRecord& r) -> core::Status {
    // Before the window is realized there is no GdkWindow to raise; the call then does nothing and
    // still succeeds. Focus is not asked for.
    if (GdkWindow* g = gtk_widget_get_window(r.window)) gdk_window_raise(g);
    return {};
  });
}

core::Status GtkWindowHandle::minimize() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_window_iconify(GTK_WINDOW(r.window));
    return {};
  });
}

core::Status GtkWindowHandle::unminimize() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_window_deiconify(GTK_WINDOW(r.window));
    return {};
  });
}

core::Status GtkWindowHandle::maximize() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_window_maximize(GTK_WINDOW(r.window));
    return {};
  });
}

core::Status GtkWindowHandle::unmaximize() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_window_unmaximize(GTK_WINDOW(r.window));
    return {};
  });
}

core::Status GtkWindowHandle::toggle_maximize() {
  return act([](WindowRecord& r) -> core::Status {
    // The state is read when the action runs, not when it was requested. GTK updates it only after
    // the window manager has answered, so two toggles in quick succession can both see the old
    // state and ask for the same thing.
    if (gtk_window_is_maximized(GTK_WINDOW(r.window))) {
      gtk_window_unmaximize(GTK_WINDOW(r.window));
    } else {
      gtk_window_maximize(GTK_WINDOW(r.window));
    }
    return {};
  });
}

// Posted even from the main thread, so the caller's own stack has unwound before the window can go
// away.
core::Status GtkWindowHandle::close() {
  return act(
      [](WindowRecord& r) -> core::Status {
        // True means the request was dealt with there and the window is left alone; otherwise it
        // is destroyed below.
        if (request_close(r)) return {};
        // Looked at again because whatever ran during the request may already have destroyed the
        // window.
        if (r.alive) gtk_widget_destroy(r.window);
        return {};
      },
      /*always_post=*/true);
}

// Unlike close, this skips request_close, and on the main thread the window is gone by the time it
// returns.
core::Status GtkWindowHandle::destroy() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_widget_destroy(r.window);
    return {};
  });
}

core::Status GtkWindowHandle::set_title(std::string_view title) {
  // The text is copied because a posted action outlives the caller's buffer, and because GTK needs
  // the terminating null that a string_view need not have.
  return act([t = std::string(title)](WindowRecord& r) -> core::Status {
    gtk_window_set_title(GTK_WINDOW(r.window), t.c_str());
    return {};
  });
}

core::Status GtkWindowHandle::set_size(PhysicalSize size) {
  return act([size](WindowRecord& r) -> core::Status {
    // Held as a double so the division keeps its fraction: 801 pixels at scale 2 are 400.5
    // logical, where whole numbers would give 400.
    double s = scale_of(r.window);
    apply_content_size(r, {size.width / s, size.height / s});
    return {};
  });
}

core::Status GtkWindowHandle::set_logical_size(LogicalSize size) {
  return act([size](WindowRecord& r) -> core::Status {
    apply_content_size(r, size);
    return {};
  });
}

core::Status GtkWindowHandle::set_min_size(std::optional<LogicalSize> size) {
  return act([size](WindowRecord& r) -> core::Status {
    // Stored first, as the limits are worked out from the record. An empty value removes the
    // minimum.
    r.min_size = size;
    apply_size_hints(r, current_logical_size(r));
    return {};
  });
}

core::Status GtkWindowHandle::set_position(PhysicalPosition position) {
  return act([position](WindowRecord& r) -> core::Status {
    double s = scale_of(r.window);
    // Both memories of an earlier place go before the move; otherwise a later show or configure
    // event could pull the window back from the new position.
    r.hidden_at.reset();
    drop_kept_place(r);
    // Rounded to the nearest logical pixel, halves away from zero: at scale 2, 301 becomes 151 and
    // -301 becomes -151, so an odd coordinate reads back as one pixel off.
    gtk_window_move(GTK_WINDOW(r.window), static_cast<int>(std::lround(position.x / s)),
                    static_cast<int>(std::lround(position.y / s)));
    return {};
  });
}

core::Status GtkWindowHandle::set_always_on_top(bool on) {
  return act([on](WindowRecord& r) -> core::Status {
    // Above and below exclude each other, so the opposite request is withdrawn first. Turning this
    // off leaves a keep-below request as it was.
    if (on) gtk_window_set_keep_below(GTK_WINDOW(r.window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(r.window), on);
    // GTK 3 has no getter for keep-above, so is_always_on_top answers from this field; each change
    // of the hint has to update it.
    r.always_on_top = on;
    return {};
  });
}

core::Status GtkWindowHandle::set_always_on_bottom(bool on) {
  return act([on](WindowRecord& r) -> core::Status {
    if (on) {
      gtk_window_set_keep_above(GTK_WINDOW(r.window), FALSE);
      r.always_on_top = false;
    }
    gtk_window_set_keep_below(GTK_WINDOW(r.window), on);
    return {};
  });
}

core::Status GtkWindowHandle::set_skip_taskbar(bool skip) {
  return act([skip](WindowRecord& r) -> core::Status {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(r.window), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(r.window), skip);
    return {};
  });
}

core::Status GtkWindowHandle::set_decorations(bool on) {
  return act([on](WindowRecord& r) -> core::Status {
    gtk_window_set_decorated(GTK_WINDOW(r.window), on);
    return {};
  });
}

// Under X11 the shadow belongs to the window manager or compositor; there is
// nothing for the window itself to switch.
core::Status GtkWindowHandle::set_shadow(bool) {
  return act([](WindowRecord&) -> core::Status { return {}; });
}

core::Status GtkWindowHandle::set_resizable(bool on) {
  return act([on](WindowRecord& r) -> core::Status {
    // The flag must be set before the limits are applied: switching it off pins the window at its
    // current size, switching it on frees it again.
    r.resizable = on;
    apply_size_hints(r, current_logical_size(r));
    return {};
  });
}

core::Status GtkWindowHandle::start_dragging() {
  return act([](WindowRecord& r) -> core::Status {
    if (!gtk_widget_get_visible(r.window)) return std::unexpected(framework_error("window is not shown"));
    // The hold would otherwise move the window back while the user is dragging it.
    drop_kept_place(r);
    PointerAt at = pointer_for(r.window);
    // Button 1 is the one taken to be held down; the window manager follows the pointer from this
    // spot until it is released.
    gtk_window_begin_move_drag(GTK_WINDOW(r.window), 1, at.x, at.y, at.time);
    return {};
  });
}

core::Status GtkWindowHandle::start_resize_dragging(ResizeDirection direction) {
  return act([direction](WindowRecord& r) -> core::Status {
    if (!gtk_widget_get_visible(r.window)) return std::unexpected(framework_error("window is not shown"));
    drop_kept_place(r);
    PointerAt at = pointer_for(r.window);
    gtk_window_begin_resize_drag(GTK_WINDOW(r.window), edge_for(direction), 1, at.x, at.y, at.time);
    return {};
  });
}

core::Status GtkWindowHandle::eval(std::string_view script) {
  return act([s = std::string(script)](WindowRecord& r) -> core::Status {
    // Passing the length lets the script contain null characters. With no callback given, neither
    // its result nor an exception it throws comes back: success means only that it was handed to
    // the view.
    webkit_web_view_evaluate_javascript(r.view, s.data(), static_cast<gssize>(s.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return {};
  });
}

core::Result<bool> GtkWindowHandle::is_visible() {
  return query<bool>([](WindowRecord& r) -> core::Result<bool> { return showing(r); });
}

core::Result<bool> GtkWindowHandle::is_minimized() {
  return query<bool>([](WindowRecord& r) -> core::Result<bool> {
    // GDK's state follows the window manager; the record's own flag serves only while there is no
    // GdkWindow.
    if (GdkWindow* g = gtk_widget_get_window(r.window)) {
      return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }
    return r.minimized;
  });
}

core::Result<bool> GtkWindowHandle::is_maximized() {
  return query<bool>(
      [](WindowRecord& r) -> core::Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(r.window)) != 0; });
}

core::Result<bool> GtkWindowHandle::is_focused() {
  return query<bool>(
      [](WindowRecord& r) -> core::Result<bool> { return gtk_window_is_active(GTK_WINDOW(r.window)) != 0; });
}

core::Result<bool> GtkWindowHandle::is_decorated() {
  return query<bool>(
      [](WindowRecord& r) -> core::Result<bool> { return gtk_window_get_decorated(GTK_WINDOW(r.window)) != 0; });
}

core::Result<bool> GtkWindowHandle::is_always_on_top() {
  return query<bool>([](WindowRecord& r) -> core::Result<bool> { return r.always_on_top; });
}

core::Result<std::string> GtkWindowHandle::title() {
  return query<std::string>([](WindowRecord& r) -> core::Result<std::string> {
    // GTK returns null for a window that never had a title.
    const char* t = gtk_window_get_title(GTK_WINDOW(r.window));
    return std::string(t ? t : "");
  });
}

core::Result<PhysicalPosition> GtkWindowHandle::inner_position() {
  return query<PhysicalPosition>([](WindowRecord& r) -> core::Result<PhysicalPosition> {
    GdkWindow* g = gtk_widget_get_window(r.window);
    // An unrealized window has no content origin on screen yet, so the outer position stands in.
    if (!g || !gtk_widget_get_realized(r.window)) return outer_position_of(r);
    int s = scale_of(r.window);
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    // Multiplied as doubles so that a large coordinate cannot overflow an int before the
    // conversion.
    return PhysicalPosition{to_i32(double(x) * s), to_i32(double(y) * s)};
  });
}

core::Result<PhysicalPosition> GtkWindowHandle::outer_position() {
  return query<PhysicalPosition>(
      [](WindowRecord& r) -> core::Result<PhysicalPosition> { return outer_position_of(r); });
}

core::Result<PhysicalSize> GtkWindowHandle::inner_size() {
  return query<PhysicalSize>([](WindowRecord& r) -> core::Result<PhysicalSize> { return inner_size_of(r); });
}

core::Result<PhysicalSize> GtkWindowHandle::outer_size() {
  return query<PhysicalSize>([](WindowRecord& r) -> core::Result<PhysicalSize> {
    GdkWindow* g = gtk_widget_get_window(r.window);
    // The frame is known only for a realized window; until then the content size is the best
    // answer.
    if (!g || !gtk_widget_get_realized(r.window)) return inner_size_of(r);
    int s = scale_of(r.window);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(g, &frame);
    return PhysicalSize{to_u32(double(frame.width) * s), to_u32(double(frame.height) * s)};
  });
}

core::Result<double> GtkWindowHandle::scale_factor() {
  // GTK 3 scales by whole numbers, so a fractional factor such as 1.5 is never reported.
  return query<double>([](WindowRecord& r) -> core::Result<double> { return double(scale_of(r.window)); });
}

core::Result<std::optional<Monitor>> GtkWindowHandle::current_monitor() {
  return query<std::optional<Monitor>>([](WindowRecord& r) -> core::Result<std::optional<Monitor>> {
    GdkDisplay* display = gtk_widget_get_display(r.window);
    GdkMonitor* m = nullptr;
    GdkWindow* g = gtk_widget_get_window(r.window);
    if (g && gtk_widget_get_realized(r.window)) {
      m = gdk_display_get_monitor_at_window(display, g);
    } else {
      // Not on screen yet: the monitor is judged by the position GTK has noted for the window.
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(r.window), &x, &y);
      m = gdk_display_get_monitor_at_point(display, x, y);
    }
    // No monitor is a successful answer with an empty value, not an error.
    if (!m) return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_info(m, monitor_index(display, m)));
  });
}

core::Result<std::uint64_t> GtkWindowHandle::native_handle() {
  return query<std::uint64_t>([](WindowRecord& r) -> core::Result<std::uint64_t> {
    // Creates the X window if there is none yet, so a window never shown has an id too; realizing
    // does not map it.
    gtk_widget_realize(r.window);
    return x11_window_id(gtk_widget_get_window(r.window));
  });
}

}  // namespace zv::platform::gtk
