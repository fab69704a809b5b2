// Geometry of one GTK window record: GDK coordinates are logical
// ("application pixels"); physical is times the window's scale. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/gtk_window_registry.h"

namespace zv::platform::gtk {

int scale_of(GtkWidget* w);
PhysicalPosition outer_position_of(WindowRecord& r);
PhysicalSize inner_size_of(WindowRecord& r);
// The size limits the window manager is told. A window that is not resizable
// is held at its size by equal minimum and maximum (GTK's own non-resizable
// mode would keep it at its first size); otherwise the minimum, if any.
void apply_size_hints(WindowRecord& r, LogicalSize size);
LogicalSize current_logical_size(WindowRecord& r);
// Resizes the content to `size` (logical), keeping the size limits in step.
void apply_content_size(WindowRecord& r, LogicalSize size);

}  // namespace zv::platform::gtk
