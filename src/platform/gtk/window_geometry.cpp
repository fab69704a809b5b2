#include "platform/gtk/window_geometry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "platform/gtk/x11.h"

namespace zv::platform::gtk {

int scale_of(GtkWidget* w) { return std::max(1, gtk_widget_get_scale_factor(w)); }

namespace {

// Where the frame stands (logical root coordinates), asked of the X server;
// GTK's own position while the window is not realized.
std::pair<int, int> frame_origin(WindowRecord& r) {
  GdkWindow* g = gtk_widget_get_window(r.window);
  if (g && gtk_widget_get_realized(r.window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(g, &frame);
    return {frame.x, frame.y};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(r.window), &x, &y);
  return {x, y};
}

constexpr guint kHoldMs = 2000;  // after the map
constexpr int kHoldMovesMax = 8;
constexpr guint kShowPollMs = 15;
constexpr gint64 kShowWaitMaxUs = 1'500'000;

void clear_source(guint& id) {
  if (id != 0) g_source_remove(id);
  id = 0;
}

std::weak_ptr<WindowRecord>* weak_of(WindowRecord& r) { return new std::weak_ptr<WindowRecord>(r.weak_from_this()); }
void delete_weak(gpointer data) { delete static_cast<std::weak_ptr<WindowRecord>*>(data); }
std::shared_ptr<WindowRecord> lock(gpointer data) {
  auto r = static_cast<std::weak_ptr<WindowRecord>*>(data)->lock();
  return r && r->alive ? r : nullptr;
}

gboolean on_hold_over(gpointer data) {
  if (auto r = lock(data)) {
    r->hold_timer = 0;
    drop_kept_place(*r);
  }
  return G_SOURCE_REMOVE;
}

void show_now(WindowRecord& r, ShowHow how, guint32 time) {
  if (r.hidden_at && !gtk_widget_get_visible(r.window)) {
    gtk_window_move(GTK_WINDOW(r.window), r.hidden_at->first, r.hidden_at->second);
    drop_kept_place(r);
    r.hold_at = r.hidden_at;
    r.hidden_at.reset();
  }
  switch (how) {
    case ShowHow::focused:
      gtk_window_present_with_time(GTK_WINDOW(r.window), time);
      break;
    case ShowHow::inactive: {
      gboolean before = gtk_window_get_focus_on_map(GTK_WINDOW(r.window));
      gtk_window_set_focus_on_map(GTK_WINDOW(r.window), FALSE);
      gtk_widget_show(r.window);
      gtk_window_set_focus_on_map(GTK_WINDOW(r.window), before);
      break;
    }
    case ShowHow::plain:
      gtk_widget_show(r.window);
      break;
  }
}

void cancel_waiting_show(WindowRecord& r) {
  clear_source(r.show_timer);
  r.show_waiting.reset();
}

gboolean on_show_poll(gpointer data) {
  auto r = lock(data);
  if (!r) return G_SOURCE_REMOVE;
  const bool waited_enough = g_get_monotonic_time() - r->show_asked_us > kShowWaitMaxUs;
  if (!waited_enough && x11_window_manager_holds(gtk_widget_get_window(r->window))) return G_SOURCE_CONTINUE;
  auto how = static_cast<ShowHow>(*r->show_waiting);
  r->show_timer = 0;  // this source ends with the return below
  r->show_waiting.reset();
  show_now(*r, how, r->show_time);
  return G_SOURCE_REMOVE;
}

}  // namespace

PhysicalPosition outer_position_of(WindowRecord& r) {
  int s = scale_of(r.window);
  auto [x, y] = frame_origin(r);
  return {to_i32(double(x) * s), to_i32(double(y) * s)};
}

void show_window(WindowRecord& r, ShowHow how, guint32 time) {
  if (r.show_waiting) {
    // Shown and then focused, say: the one show that waits does the most asked.
    r.show_waiting = std::max(*r.show_waiting, static_cast<int>(how));
    if (how == ShowHow::focused) r.show_time = time;
    return;
  }
  GdkWindow* g = gtk_widget_get_window(r.window);
  if (gtk_widget_get_visible(r.window) || !g || !x11_window_manager_holds(g)) {
    show_now(r, how, time);
    return;
  }
  r.show_waiting = static_cast<int>(how);
  r.show_time = time;
  r.show_asked_us = g_get_monotonic_time();
  r.show_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, kShowPollMs, on_show_poll, weak_of(r), delete_weak);
}

void hide_window(WindowRecord& r) {
  cancel_waiting_show(r);
  if (gtk_widget_get_visible(r.window)) {
    // A hold not yet seen through: the place asked for, not where the window
    // manager has the window for now.
    r.hidden_at = r.hold_at ? *r.hold_at : frame_origin(r);
  }
  drop_kept_place(r);
  gtk_widget_hide(r.window);
}

bool showing(WindowRecord& r) { return r.show_waiting || gtk_widget_get_visible(r.window); }

void hold_kept_place(WindowRecord& r, bool mapped_now) {
  if (!r.hold_at) return;
  GdkWindow* g = gtk_widget_get_window(r.window);
  if (!g) return;
  if (mapped_now && !r.hold_mapped) {
    r.hold_mapped = true;
    r.hold_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, kHoldMs, on_hold_over, weak_of(r), delete_weak);
  }
  // Configures before the map are the window manager's placement still under way.
  if (!r.hold_mapped) return;
  if (frame_origin(r) == *r.hold_at || ++r.hold_moves > kHoldMovesMax) {
    drop_kept_place(r);
    return;
  }
  // GDK's own move: GTK would skip a request equal to its last one, which the
  // window manager has overridden.
  gdk_window_move(g, r.hold_at->first, r.hold_at->second);
}

void drop_kept_place(WindowRecord& r) {
  clear_source(r.hold_timer);
  r.hold_at.reset();
  r.hold_mapped = false;
  r.hold_moves = 0;
}

PhysicalSize inner_size_of(WindowRecord& r) {
  int s = scale_of(r.window);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(r.window), &w, &h);
  return {to_u32(double(w) * s), to_u32(double(h) * s)};
}

namespace {

// The monitor the window is on; before it is realized, the primary monitor
// (else the first). Null without monitors.
GdkMonitor* monitor_of(GtkWidget* w) {
  GdkDisplay* display = gtk_widget_get_display(w);
  GdkWindow* g = gtk_widget_get_window(w);
  if (g && gtk_widget_get_realized(w)) {
    if (GdkMonitor* m = gdk_display_get_monitor_at_window(display, g)) return m;
  }
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return m;
}

// Window managers take a window without a frame that covers its whole monitor
// for an old-style full-screen one (openbox, mutter): stacked above every other
// window, keep-above ones included. Such a window is kept one pixel lower.
bool frameless(WindowRecord& r) { return !gtk_window_get_decorated(GTK_WINDOW(r.window)); }

LogicalSize off_full_screen(WindowRecord& r, GdkMonitor* m, LogicalSize size) {
  if (!m || !frameless(r)) return size;
  GdkRectangle g{};
  gdk_monitor_get_geometry(m, &g);
  if (g.height > 1 && std::lround(size.width) >= g.width && std::lround(size.height) >= g.height) {
    size.height = g.height - 1;
  }
  return size;
}

// The most a window may take of its monitor, logical: the work area, kept off
// full screen.
std::optional<LogicalSize> room_of(WindowRecord& r) {
  GdkMonitor* m = monitor_of(r.window);
  if (!m) return std::nullopt;
  GdkRectangle w{};
  gdk_monitor_get_workarea(m, &w);
  if (w.width <= 0 || w.height <= 0) return std::nullopt;
  return off_full_screen(r, m, {double(w.width), double(w.height)});
}

}  // namespace

void apply_size_hints(WindowRecord& r, LogicalSize size) {
  GdkGeometry geometry{};
  int hints = 0;
  if (!r.resizable) {
    geometry.min_width = geometry.max_width = std::max(1, static_cast<int>(std::lround(size.width)));
    geometry.min_height = geometry.max_height = std::max(1, static_cast<int>(std::lround(size.height)));
    hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else if (r.min_size) {
    // A minimum larger than the screen (a large scale on a small monitor)
    // would hold the window partly off it.
    LogicalSize min = *r.min_size;
    if (auto room = room_of(r)) {
      min.width = std::min(min.width, room->width);
      min.height = std::min(min.height, room->height);
    }
    geometry.min_width = static_cast<int>(std::lround(min.width));
    geometry.min_height = static_cast<int>(std::lround(min.height));
    hints = GDK_HINT_MIN_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(r.window), nullptr, &geometry, GdkWindowHints(hints));
}

LogicalSize initial_size(WindowRecord& r, LogicalSize size) {
  if (!r.resizable) return size;
  if (auto room = room_of(r)) {
    size.width = std::min(size.width, room->width);
    size.height = std::min(size.height, room->height);
  }
  return size;
}

LogicalSize current_logical_size(WindowRecord& r) {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(r.window), &w, &h);
  return {double(w), double(h)};
}

void apply_content_size(WindowRecord& r, LogicalSize size) {
  if (r.resizable) size = off_full_screen(r, monitor_of(r.window), size);
  apply_size_hints(r, size);
  gtk_window_resize(GTK_WINDOW(r.window), std::max(1, static_cast<int>(std::lround(size.width))),
                    std::max(1, static_cast<int>(std::lround(size.height))));
}

}  // namespace zv::platform::gtk
