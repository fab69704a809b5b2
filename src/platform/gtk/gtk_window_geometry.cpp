/*
 * Turns GTK's logical window coordinates into physical pixels and sets a window's size and size
 * limits. The readers ask GTK for whole logical numbers and multiply them by scale_of; the setters
 * take logical sizes and round them for GTK. apply_content_size goes through apply_size_hints
 * first, so that limits and size change together.
 */
#include "platform/gtk/gtk_window_geometry.h"

#include <algorithm>
#include <cmath>

namespace zv::platform::gtk {

int scale_of(GtkWidget* w) { return std::max(1, gtk_widget_get_scale_factor(w)); }

PhysicalPosition outer_position_of(WindowRecord& r) {
  int s = scale_of(r.window);
  GdkWindow* g = gtk_widget_get_window(r.window);
  // Frame extents need a realized window; before that, the position GTK keeps for it is used.
  if (g && gtk_widget_get_realized(r.window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(g, &frame);
    return {to_i32(double(frame.x) * s), to_i32(double(frame.y) * s)};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(r.window), &x, &y);
  return {to_i32(double(x) * s), to_i32(double(y) * s)};
}

PhysicalSize inner_size_of(WindowRecord& r) {
  int s = scale_of(r.window);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(r.window), &w, &h);
  return {to_u32(double(w) * s), to_u32(double(h) * s)};
}

void apply_size_hints(WindowRecord& r, LogicalSize size) {
  GdkGeometry geometry{};
  int hints = 0;
  if (!r.resizable) {
    // Each side is at least 1: a width of 0.4 rounds to 0 and is raised to 1.
    geometry.min_width = geometry.max_width = std::max(1, static_cast<int>(std::lround(size.width)));
    geometry.min_height = geometry.max_height = std::max(1, static_cast<int>(std::lround(size.height)));
    hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else if (r.min_size) {
    geometry.min_width = static_cast<int>(std::lround(r.min_size->width));
    geometry.min_height = static_cast<int>(std::lround(r.min_size->height));
    hints = GDK_HINT_MIN_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(r.window), nullptr, &geometry, GdkWindowHints(hints));
}

LogicalSize current_logical_size(WindowRecord& r) {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(r.window), &w, &h);
  return {double(w), double(h)};
}

void apply_content_size(WindowRecord& r, LogicalSize size) {
  // Limits come first, since a fixed window's old maximum would otherwise hold back the new size.
  apply_size_hints(r, size);
  gtk_window_resize(GTK_WINDOW(r.window), std::max(1, static_cast<int>(std::lround(size.width))),
                    std::max(1, static_cast<int>(std::lround(size.height))));
}

}  // namespace zv::platform::gtk
