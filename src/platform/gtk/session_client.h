// The desktop session's end, as GNOME's session manager announces it: while a
// SessionClient lives, the application is a client of org.gnome.SessionManager
// on the session bus (DBUS_SESSION_BUS_ADDRESS at its making), where one runs.
// QueryEndSession is answered at once (the application never holds up a
// log-out); EndSession and Stop call `on_end` on the main loop, and the answer
// that lets the log-out go on (EndSessionResponse) is sent when the client
// ends, once the quit has run. Everything but that last answer is
// asynchronous; without a session manager the client does nothing. Made and
// ended on the main thread.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace zv::platform::gtk {

class SessionClient {
 public:
  SessionClient(std::string app_id, std::function<void()> on_end);
  ~SessionClient();
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

 private:
  static void on_connected(GObject* source, GAsyncResult* result, gpointer data);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer data);
  static void on_signal(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* iface,
                        const gchar* name, GVariant* parameters, gpointer data);
  void respond();

  std::string app_id_;
  std::function<void()> on_end_;
  GCancellable* cancel_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string client_path_;
  guint subscription_ = 0;
  bool ending_ = false;
};

}  // namespace zv::platform::gtk
