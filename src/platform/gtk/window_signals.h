// Signals of one GTK window and its web view, turned into window events, and
// the navigation policy of its pages. Main thread only.
#pragma once

#include "platform/gtk/window_registry.h"

namespace zv::platform::gtk {

// Connects the window's and view's signals to the record (which outlives them:
// GtkWindows::forget disconnects them).
void connect_window_signals(WindowRecord& record);
// Runs the close request through the event handler; true when it was prevented.
bool request_close(WindowRecord& r);

}  // namespace zv::platform::gtk
