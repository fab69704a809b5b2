// A stand-in for logind on a private bus of the test's own: it owns
// org.freedesktop.login1, answers Inhibit with the write end of a pipe (it
// keeps the read end, so it sees when every holder has closed the inhibitor)
// and emits PrepareForShutdown on request. The test points
// DBUS_SYSTEM_BUS_ADDRESS at address() while the application runs.
#pragma once

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>

#include "support/private_bus.h"

namespace zv::test_support {

class FakeLogind {
 public:
  FakeLogind() {
    static const char* xml =
        "<node><interface name='org.freedesktop.login1.Manager'>"
        "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
        "<signal name='PrepareForShutdown'><arg type='b'/></signal>"
        "</interface></node>";
    static const GDBusInterfaceVTable vtable{&FakeLogind::on_call, nullptr, nullptr, {}};
    served_ = bus_.serve("org.freedesktop.login1", "/org/freedesktop/login1", xml, &vtable, this);
  }
  ~FakeLogind() {
    if (held_fd_ >= 0) ::close(held_fd_);
  }
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  bool ok() const { return served_; }
  const std::string& why_not() const { return bus_.why_not(); }
  const std::string& address() const { return bus_.address(); }
  // Inhibit calls answered so far, and the last one's "what" and "mode".
  int inhibits() const { return inhibits_.load(); }
  std::string last_what() const { return what_; }
  std::string last_mode() const { return mode_; }
  // Whether every copy of the inhibitor handed out is closed (the read end of
  // its pipe sees the end); false while none was handed out.
  bool inhibitor_released() const {
    if (held_fd_ < 0) return false;
    pollfd p{held_fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
  }
  void prepare_for_shutdown(bool starting) {
    bus_.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown",
              g_variant_new("(b)", starting));
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeLogind*>(data);
    if (std::string_view(method) != "Inhibit") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
      return;
    }
    const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    self->what_ = what;
    self->mode_ = mode;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no pipe");
      return;
    }
    if (self->held_fd_ >= 0) ::close(self->held_fd_);
    self->held_fd_ = fds[0];
    GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);  // takes the write end
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
    g_object_unref(list);
    self->inhibits_.fetch_add(1);
  }

  PrivateBus bus_;
  bool served_ = false;
  int held_fd_ = -1;
  std::atomic<int> inhibits_{0};
  std::string what_;
  std::string mode_;
};

}  // namespace zv::test_support
