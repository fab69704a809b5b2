// A stand-in for GNOME's session manager on a private bus of the test's own:
// it owns org.gnome.SessionManager, registers one client
// (/org/gnome/SessionManager/Client1), takes its EndSessionResponse answers
// and sends it QueryEndSession and EndSession on request. The test points
// DBUS_SESSION_BUS_ADDRESS at address() while the application runs.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/private_bus.h"

namespace zv::test_support {

// Both D-Bus objects share one handler, on_call, which tells calls apart by method name alone and
// records them in a counter and a list. The test reads these through registered() and responses()
// and drives the client the other way with send(), which does not check that a client has
// registered.
class FakeSessionManager {
 public:
  static constexpr const char* kClient = "/org/gnome/SessionManager/Client1";

  FakeSessionManager() {
    static const char* manager =
        "<node><interface name='org.gnome.SessionManager'>"
        "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='o' direction='out'/></method>"
        "</interface></node>";
    static const char* client =
        "<node><interface name='org.gnome.SessionManager.ClientPrivate'>"
        "<method name='EndSessionResponse'><arg type='b' direction='in'/><arg type='s' direction='in'/></method>"
        "<signal name='QueryEndSession'><arg type='u'/></signal>"
        "<signal name='EndSession'><arg type='u'/></signal>"
        "</interface></node>";
    static const GDBusInterfaceVTable vtable{&FakeSessionManager::on_call, nullptr, nullptr, {}};
    // The client object is served before the manager's name, so a client that finds the name and
    // registers is given a path that already answers. If the first call fails, the second is not
    // made and ok() stays false.
    served_ = bus_.serve(nullptr, kClient, client, &vtable, this) &&
              bus_.serve("org.gnome.SessionManager", "/org/gnome/SessionManager", manager, &vtable, this);
  }

  bool ok() const { return served_; }
  const std::string& why_not() const { return bus_.why_not(); }
  const std::string& address() const { return bus_.address(); }
  int registered() const { return registered_.load(); }
  // The client's EndSessionResponse answers so far (is_ok of each).
  std::vector<bool> responses() {
    // Returns a copy taken under the lock, so the caller can walk it while on_call appends further
    // answers.
    std::lock_guard lock(mutex_);
    return responses_;
  }
  void send(const char* signal) {
    bus_.emit(kClient, "org.gnome.SessionManager.ClientPrivate", signal, g_variant_new("(u)", 0u));
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeSessionManager*>(data);
    std::string_view name(method);
    if (name == "RegisterClient") {
      // Counted before the reply goes out, so a client holding its path is already in
      // registered(). Repeated registrations add to the count but get the same path.
      self->registered_.fetch_add(1);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClient));
    } else if (name == "EndSessionResponse") {
      // The "b" format writes a gboolean, which is wider than a C++ bool. "&s" borrows the string
      // from parameters, so reason is not freed.
      gboolean is_ok = FALSE;
      const gchar* reason = nullptr;
      g_variant_get(parameters, "(b&s)", &is_ok, &reason);
      {
        std::lock_guard lock(self->mutex_);
        self->responses_.push_back(is_ok != FALSE);
      }
      // A null value sends an empty reply, matching a method with no out arguments.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  PrivateBus bus_;
  bool served_ = false;
  std::atomic<int> registered_{0};
  std::mutex mutex_;
  std::vector<bool> responses_;
};

}  // namespace zv::test_support
