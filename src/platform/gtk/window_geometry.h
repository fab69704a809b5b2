// Geometry of one GTK window record: GDK coordinates are logical
// ("application pixels"); physical is times the window's scale. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/window_registry.h"

namespace zv::platform::gtk {

int scale_of(GtkWidget* w);
PhysicalPosition outer_position_of(WindowRecord& r);
PhysicalSize inner_size_of(WindowRecord& r);
// The size limits the window manager is told. A window that is not resizable
// is held at its size by equal minimum and maximum (GTK's own non-resizable
// mode would keep it at its first size); otherwise the minimum, if any, no
// larger than its monitor's work area (asked again when the monitors change).
void apply_size_hints(WindowRecord& r, LogicalSize size);
// The size a new resizable window starts at: `size`, no larger than the work
// area of the monitor it will be on.
LogicalSize initial_size(WindowRecord& r, LogicalSize size);
LogicalSize current_logical_size(WindowRecord& r);
// Resizes the content to `size` (logical), keeping the size limits in step.
// A resizable window without a frame asked to cover its whole monitor is made
// one pixel lower: window managers would take it for full screen and stack it
// above every other window (and a maximized one would come back so when it is
// restored).
void apply_content_size(WindowRecord& r, LogicalSize size);

// ---- Hide and show ----
// A window mapped again is placed anew by the window manager (openbox centres an
// undecorated one). So hiding keeps where the frame stood and a show asks for
// that place again. A show that comes while the manager is still letting go of
// the window hidden just before waits until it has (its WM_STATE is gone; at
// most a second and a half): mapped before that, the manager would take the
// window back once more and place it anew. Once the window is mapped, the map
// and the configures after it move it back if it stands elsewhere, until it has
// been seen in its place (or a few tries were spent, or two seconds went by).
// A move by the program or a drag ends the hold.
enum class ShowHow { inactive, plain, focused };
// `time`: the request's X time stamp, for a focused show.
void show_window(WindowRecord& r, ShowHow how, guint32 time);
void hide_window(WindowRecord& r);
// Whether the window is shown or a show of it is waiting.
bool showing(WindowRecord& r);
// From map-event (`mapped_now`) and configure-event.
void hold_kept_place(WindowRecord& r, bool mapped_now);
void drop_kept_place(WindowRecord& r);

}  // namespace zv::platform::gtk
