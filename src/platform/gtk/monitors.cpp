/*
 * Reports the monitors and the pointer position in physical pixels, which are GDK's logical values
 * times the scale of the monitor concerned. The GDK calls run on the main thread, directly or
 * through call(), and a query fails with loop_ended() when call() cannot run them. monitor_info()
 * does the conversion for every monitor reported.
 */
#include "platform/gtk/monitors.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/gtk/errors.h"
#include "platform/gtk/window_registry.h"

namespace zv::platform::gtk {

Monitor monitor_info(GdkMonitor* monitor, int index) {
  Monitor m;
  const char* model = gdk_monitor_get_model(monitor);
  // The model may be null or empty; index 1 then gives "monitor-1".
  m.name = model && *model ? model : fmt::format("monitor-{}", index);
  int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle g{}, w{};
  gdk_monitor_get_geometry(monitor, &g);
  gdk_monitor_get_workarea(monitor, &w);
  // At scale 2 a monitor at x 1920 with width 1280 gets position 3840 and width 2560. Multiplying
  // as double avoids int overflow before the conversion.
  m.position = {to_i32(double(g.x) * s), to_i32(double(g.y) * s)};
  m.size = {to_u32(double(g.width) * s), to_u32(double(g.height) * s)};
  m.work_position = {to_i32(double(w.x) * s), to_i32(double(w.y) * s)};
  m.work_size = {to_u32(double(w.width) * s), to_u32(double(w.height) * s)};
  m.scale_factor = s;
  return m;
}

// Returns 0 also when the monitor is not in the list.
int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  }
  return 0;
}

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) out.push_back(monitor_info(gdk_display_get_monitor(display, i), i));
  return out;
}

core::Result<std::optional<Monitor>> GtkWindows::primary_monitor() {
  std::optional<Monitor> out;
  auto look = [&] {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // GDK may know no primary monitor; the first one stands in. Without any monitor the result is
    // an empty optional, not an error.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (m) out = monitor_info(m, monitor_index(display, m));
  };
  if (main_.is_main_thread()) {
    look();
  } else if (!main_.call(look)) {
    return std::unexpected(loop_ended());
  }
  return out;
}

core::Result<std::vector<Monitor>> GtkWindows::available_monitors() {
  std::vector<Monitor> out;
  if (main_.is_main_thread()) {
    out = all_monitors();
  } else if (!main_.call([&] { out = all_monitors(); })) {
    return std::unexpected(loop_ended());
  }
  return out;
}

core::Result<std::optional<Monitor>> GtkWindows::monitor_from_point(double x, double y) {
  auto monitors = available_monitors();
  if (!monitors) return std::unexpected(monitors.error());
  for (const Monitor& m : *monitors) {
    // Right and bottom edges are exclusive: with two 1920 wide monitors side by side, x 1920
    // belongs to the second. Adding in double keeps a negative position from mixing with an
    // unsigned width. If areas overlap, the first monitor in GDK's order wins.
    if (x >= m.position.x && y >= m.position.y && x < double(m.position.x) + m.size.width &&
        y < double(m.position.y) + m.size.height) {
      return std::optional<Monitor>(m);
    }
  }
  return std::optional<Monitor>();
}

core::Result<CursorPosition> GtkWindows::cursor_position() {
  std::optional<CursorPosition> out;
  auto look = [&] {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // Leaves out empty, which becomes the "no pointer device" error below.
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
    // Uses the same scale as monitor_info(), so at scale 2 a pointer at (100, 50) is reported as
    // (200, 100).
    double s = m ? std::max(1, gdk_monitor_get_scale_factor(m)) : 1;
    out = CursorPosition{x * s, y * s};
  };
  if (main_.is_main_thread()) {
    look();
  } else if (!main_.call(look)) {
    return std::unexpected(loop_ended());
  }
  if (!out) return std::unexpected(framework_error("no pointer device"));
  return *out;
}

}  // namespace zv::platform::gtk
