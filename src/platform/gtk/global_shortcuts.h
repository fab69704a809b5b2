// Global shortcuts and key recording of the desktop backend (X11).
//
// X11GlobalShortcuts grabs each chord on the root window with XGrabKey, once
// for every combination of Caps Lock and Num Lock, and reads the presses from
// GDK's event filter. GtkKeyRecorder grabs the keyboard for one window with
// gdk_seat_grab and reads the key presses from that window's key signals.
// Both do their X work on the main thread (calls from other threads wait for
// it there).
#pragma once

#include <memory>

#include "platform/global_shortcuts.h"
#include "platform/gtk/main_thread.h"
#include "platform/key_recorder.h"

namespace zv::platform::gtk {

class GtkWindows;

std::shared_ptr<GlobalShortcuts> make_x11_global_shortcuts(GtkMainThread& main);
std::shared_ptr<KeyRecorder> make_gtk_key_recorder(GtkMainThread& main, GtkWindows& windows);

}  // namespace zv::platform::gtk
