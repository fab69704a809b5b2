// Monitors as the GTK backend sees them, in physical pixels. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "platform/geometry.h"

namespace zv::platform::gtk {

// Physical geometry of a GDK monitor.
Monitor monitor_info(GdkMonitor* monitor, int index);
// The monitor's index on its display; 0 when it is not found.
int monitor_index(GdkDisplay* display, GdkMonitor* monitor);
// Every monitor of the default display, in display order.
std::vector<Monitor> all_monitors();

}  // namespace zv::platform::gtk
