/*
 * Listens on a private system bus connection for logind's shutdown signal and holds a delay
 * inhibitor meanwhile. The constructor only starts a chain: on_connected subscribes to the signal
 * and asks for the inhibitor, and on_inhibited keeps the descriptor that comes back. The callbacks
 * carry a raw pointer to the watch, so a finished call's error is looked at before the watch is
 * touched. The destructor cancels what is still under way.
 */
#include "platform/gtk/shutdown_watch.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>

#include "platform/gtk/private_bus.h"

namespace zv::platform::gtk {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

// A cancelled call's error: its watch is gone, its data must not be touched.
bool cancelled(const GError* error) { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

ShutdownWatch::ShutdownWatch(std::string who, std::function<void()> on_shutdown)
    : who_(std::move(who)), on_shutdown_(std::move(on_shutdown)), cancel_(g_cancellable_new()) {
  open_private_bus(G_BUS_TYPE_SYSTEM, cancel_, &ShutdownWatch::on_connected, this);
}

ShutdownWatch::~ShutdownWatch() {
  // Cancelling comes first: a connect or Inhibit call still pending then finishes with an error,
  // and its callback returns without touching this object.
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (bus_) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    // The connection is this watch's own, so closing it takes the bus from no one else.
    g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);
    g_object_unref(bus_);
  }
  // Releasing the inhibitor lets the shutdown go on.
  if (inhibitor_fd_ >= 0) ::close(inhibitor_fd_);
}

void ShutdownWatch::on_connected(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
  if (!bus) {
    g_clear_error(&error);  // no system bus (a container, a test): nothing to hear
    return;
  }
  // Cast only after success, since after a cancelled connect the watch behind `data` may be gone.
  auto* self = static_cast<ShutdownWatch*>(data);
  self->bus_ = bus;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // Subscribed before the inhibitor is asked for and whatever its answer, so a refused Inhibit
  // still leaves the signal heard.
  self->subscription_ =
      g_dbus_connection_signal_subscribe(bus, kLogind, kLogindManager, "PrepareForShutdown", kLogindPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, &ShutdownWatch::on_signal, self, nullptr);
  g_dbus_connection_call_with_unix_fd_list(
      bus, kLogind, kLogindPath, kLogindManager, "Inhibit",
      g_variant_new("(ssss)", "shutdown", self->who_.c_str(), "Saving open notes and the tile layout", "delay"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, self->cancel_, &ShutdownWatch::on_inhibited, self);
}

void ShutdownWatch::on_inhibited(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &error);
  if (!reply) {
    // Without logind (not there, or refusing) the shutdown is still heard where it is announced.
    if (!cancelled(error) && !g_dbus_error_is_remote_error(error)) {
      std::fprintf(stderr, "no shutdown inhibitor from logind: %s\n", error->message);
    }
    g_clear_error(&error);
    return;
  }
  gint32 index = -1;
  // The reply's handle is an index into the descriptor list that came with it, not a descriptor
  // itself.
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  if (fds) {
    int fd = g_unix_fd_list_get(fds, index, nullptr);  // a duplicate, close-on-exec
    g_object_unref(fds);
    if (fd >= 0) static_cast<ShutdownWatch*>(data)->inhibitor_fd_ = fd;
  }
}

void ShutdownWatch::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean starting = FALSE;
  g_variant_get(parameters, "(b)", &starting);
  auto* self = static_cast<ShutdownWatch*>(data);
  // PrepareForShutdown(false) tells that the shutdown was called off or is over, so only true
  // reaches the handler. The inhibitor stays held after the handler returns, until the destructor
  // closes it.
  if (starting && self->on_shutdown_) self->on_shutdown_();
}

}  // namespace zv::platform::gtk
