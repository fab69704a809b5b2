// A connection of the caller's own to the session or system bus, opened
// asynchronously, for watches that must not share (or wait on) GLib's shared
// connection. Main thread.
#pragma once

#include <gio/gio.h>

namespace zv::platform::gtk {

// Starts opening the connection; `done` finishes it with
// g_dbus_connection_new_for_address_finish. False, and `done` is never
// called, when the bus has no address.
bool open_private_bus(GBusType type, GCancellable* cancel, GAsyncReadyCallback done, gpointer data);

}  // namespace zv::platform::gtk
