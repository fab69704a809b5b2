// A system bus of the test's own (a private dbus-daemon) with a stand-in for
// logind on it: it owns org.freedesktop.login1, answers Inhibit with the write
// end of a pipe (it keeps the read end, so it sees when every holder has
// closed the inhibitor) and emits PrepareForShutdown on request. The test
// points DBUS_SYSTEM_BUS_ADDRESS at address() while the application runs.
// Its method calls are served on the default main context (the GTK loop). The
// bus ends with the stand-in, or with the test process.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

namespace zv::test_support {

class FakeLogind {
 public:
  FakeLogind() {
    if (!start_bus() || !connect()) return;
    ok_ = true;
  }
  ~FakeLogind() {
    if (bus_) {
      if (object_ != 0) g_dbus_connection_unregister_object(bus_, object_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    if (held_fd_ >= 0) ::close(held_fd_);
    if (daemon_ > 0) {
      ::kill(daemon_, SIGKILL);
      ::waitpid(daemon_, nullptr, 0);
    }
  }
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  bool ok() const { return ok_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& address() const { return address_; }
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
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForShutdown", g_variant_new("(b)", starting), nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  bool fail(std::string why) {
    why_not_ = std::move(why);
    return false;
  }

  bool start_bus() {
    int fds[2];
    if (::pipe(fds) != 0) return fail("no pipe");
    pid_t parent = ::getpid();
    daemon_ = ::fork();
    if (daemon_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(fds[1], 1);
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The daemon prints its address, then a line feed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c = 0;
      if (::read(fds[0], &c, 1) <= 0 || c == '\n') break;
      address_ += c;
    }
    ::close(fds[0]);
    return !address_.empty() || fail("dbus-daemon did not start");
  }

  bool connect() {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) return fail(take(error));
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    static const char* xml =
        "<node><interface name='org.freedesktop.login1.Manager'>"
        "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
        "<signal name='PrepareForShutdown'><arg type='b'/></signal>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, &error);
    if (!info) return fail(take(error));
    static const GDBusInterfaceVTable vtable{&FakeLogind::on_call, nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/login1", info->interfaces[0], &vtable, this,
                                                nullptr, &error);
    g_dbus_node_info_unref(info);
    if (object_ == 0) return fail(take(error));
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!owned) return fail(take(error));
    guint32 answer = 0;
    g_variant_get(owned, "(u)", &answer);
    g_variant_unref(owned);
    return answer == 1 || fail("the name org.freedesktop.login1 was not given");
  }

  static std::string take(GError* error) {
    std::string message = error ? error->message : "unknown";
    g_clear_error(&error);
    return message;
  }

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

  bool ok_ = false;
  std::string why_not_;
  std::string address_;
  pid_t daemon_ = -1;
  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  int held_fd_ = -1;
  std::atomic<int> inhibits_{0};
  std::string what_;
  std::string mode_;
};

}  // namespace zv::test_support
