// The system's shutdown, as logind announces it: while a ShutdownWatch lives,
// it holds a delay inhibitor of logind ("shutdown", mode "delay") on the
// system bus (DBUS_SYSTEM_BUS_ADDRESS, else the system's own), and
// PrepareForShutdown(true) calls `on_shutdown` on the main loop. The inhibitor
// is released when the watch ends, so the shutdown waits for the application's
// quit (up to logind's own delay limit) and no longer. Everything is
// asynchronous: a system bus or logind that is missing or slow holds up
// nothing, and then the watch does nothing. Made and ended on the main thread.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace zv::platform::gtk {

class ShutdownWatch {
 public:
  ShutdownWatch(std::string who, std::function<void()> on_shutdown);
  ~ShutdownWatch();
  ShutdownWatch(const ShutdownWatch&) = delete;
  ShutdownWatch& operator=(const ShutdownWatch&) = delete;

 private:
  static void on_connected(GObject* source, GAsyncResult* result, gpointer data);
  static void on_inhibited(GObject* source, GAsyncResult* result, gpointer data);
  static void on_signal(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* iface,
                        const gchar* name, GVariant* parameters, gpointer data);

  std::string who_;
  std::function<void()> on_shutdown_;
  GCancellable* cancel_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  int inhibitor_fd_ = -1;
};

}  // namespace zv::platform::gtk
