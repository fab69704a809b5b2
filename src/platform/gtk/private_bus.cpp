/*
 * Looks up the bus address synchronously, then starts an asynchronous connection to it, whose
 * outcome reaches the caller through `done`.
 */
#include "platform/gtk/private_bus.h"

namespace zv::platform::gtk {

bool open_private_bus(GBusType type, GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return false;
  }
  // Without the message-bus flag GDBus would skip the Hello call that gives the connection its bus
  // name.
  g_dbus_connection_new_for_address(address,
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancel, done, data);
  g_free(address);
  return true;
}

}  // namespace zv::platform::gtk
