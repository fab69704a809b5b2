/*
 * Registers the application with the session manager over a private bus connection and reports the
 * session's end. The steps form a chain: the constructor opens the connection, on_connected
 * registers the client, on_registered subscribes to the signals of the client path it was given,
 * and on_signal reacts to them. A failure at any link ends the chain quietly. The destructor
 * undoes whatever part of it was reached and, after EndSession, sends the last answer.
 */
#include "platform/gtk/session_client.h"

#include <cstdlib>
#include <string_view>

#include "platform/gtk/private_bus.h"

namespace zv::platform::gtk {

namespace {

constexpr const char* kManager = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kClientPrivate = "org.gnome.SessionManager.ClientPrivate";

}  // namespace

SessionClient::SessionClient(std::string app_id, std::function<void()> on_end)
    : app_id_(std::move(app_id)), on_end_(std::move(on_end)), cancel_(g_cancellable_new()) {
  // The callbacks get a bare `this`, so the destructor has to cancel whatever is still under way.
  open_private_bus(G_BUS_TYPE_SESSION, cancel_, &SessionClient::on_connected, this);
}

SessionClient::~SessionClient() {
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  // Null when the connection never opened; then there is no subscription and no answer owed.
  if (!bus_) return;
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  // The answer needs the connection, so it goes out before the close.
  if (ending_) respond();
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

// The log-out may go on. Sent and flushed before the connection closes, with a
// short limit: a session manager that does not take it ends us anyway.
void SessionClient::respond() {
  // Waits at most 1000 ms for the reply, whose content does not matter.
  GVariant* reply = g_dbus_connection_call_sync(bus_, kManager, client_path_.c_str(), kClientPrivate,
                                                "EndSessionResponse", g_variant_new("(bs)", TRUE, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

void SessionClient::on_connected(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
  if (!bus) {
    g_clear_error(&error);  // no session bus: nothing to hear
    return;
  }
  // Read only after success: a call cancelled by the destructor ends in the error branch, when the
  // object may be gone.
  auto* self = static_cast<SessionClient*>(data);
  self->bus_ = bus;
  // Otherwise GDBus would raise SIGTERM in this process when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // The session manager names the client started by it through this variable.
  const char* startup = std::getenv("DESKTOP_AUTOSTART_ID");
  g_dbus_connection_call(bus, kManager, kManagerPath, kManager, "RegisterClient",
                         g_variant_new("(ss)", self->app_id_.c_str(), startup ? startup : ""), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, self->cancel_, &SessionClient::on_registered, self);
}

void SessionClient::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_clear_error(&error);  // no session manager (or cancelled): nothing to hear
    return;
  }
  auto* self = static_cast<SessionClient*>(data);
  const gchar* path = nullptr;
  // "&o" lends a pointer into `reply`, so the path is copied before the reply is released.
  g_variant_get(reply, "(&o)", &path);
  self->client_path_ = path;
  g_variant_unref(reply);
  self->subscription_ =
      g_dbus_connection_signal_subscribe(self->bus_, kManager, kClientPrivate, nullptr, self->client_path_.c_str(),
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &SessionClient::on_signal, self, nullptr);
}

void SessionClient::on_signal(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* name,
                              GVariant*, gpointer data) {
  auto* self = static_cast<SessionClient*>(data);
  std::string_view signal(name);
  if (signal == "QueryEndSession") {
    g_dbus_connection_call(bus, kManager, self->client_path_.c_str(), kClientPrivate, "EndSessionResponse",
                           g_variant_new("(bs)", TRUE, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  } else if (signal == "EndSession" || signal == "Stop") {
    // Set before the callback, since the quit it starts may lead to the destructor, which reads
    // the flag. Stop leaves it false, so no answer is sent for it.
    self->ending_ = signal == "EndSession";
    if (self->on_end_) self->on_end_();
  }
}

}  // namespace zv::platform::gtk
