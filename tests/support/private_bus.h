// A message bus of the test's own (a private dbus-daemon) and one connection
// to it, on which a test's stand-in for a system service owns its name and
// serves its objects (method calls on a thread of the holder's own, so they
// are answered while the test's loop is busy or has ended). The test points the bus variable the code under test reads
// (DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS) at address() while it
// runs. The daemon ends with the holder, or with the test process.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace zv::test_support {

class PrivateBus {
 public:
  PrivateBus() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    if (start_daemon()) connect();
    server_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~PrivateBus() {
    if (bus_) {
      for (guint object : objects_) g_dbus_connection_unregister_object(bus_, object);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    }
    // Queued on the holder's context, so it ends the loop even before the loop has started.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    server_.join();
    if (bus_) g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    if (daemon_ > 0) {
      ::kill(daemon_, SIGKILL);
      ::waitpid(daemon_, nullptr, 0);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return bus_ != nullptr && why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }
  const std::string& address() const { return address_; }
  GDBusConnection* connection() const { return bus_; }

  // Serves the first interface of `xml` at `path` and owns `name` (unless null).
  bool serve(const char* name, const char* path, const char* xml, const GDBusInterfaceVTable* vtable, void* data) {
    if (!bus_) return false;
    GError* error = nullptr;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, &error);
    if (!info) return fail(take(error));
    // Registered on the holder's thread, whose context then serves its calls
    // (another thread cannot make that context its own while the loop runs).
    struct Registration {
      GDBusConnection* bus;
      const char* path;
      GDBusInterfaceInfo* interface;
      const GDBusInterfaceVTable* vtable;
      void* data;
      GError** error;
      std::promise<guint> done;
    } job{bus_, path, info->interfaces[0], vtable, data, &error, {}};
    std::future<guint> registered = job.done.get_future();
    g_main_context_invoke(
        context_,
        [](gpointer p) -> gboolean {
          auto* j = static_cast<Registration*>(p);
          j->done.set_value(
              g_dbus_connection_register_object(j->bus, j->path, j->interface, j->vtable, j->data, nullptr, j->error));
          return G_SOURCE_REMOVE;
        },
        &job);
    guint object = registered.get();
    g_dbus_node_info_unref(info);
    if (object == 0) return fail(take(error));
    objects_.push_back(object);
    if (!name) return true;
    GVariant* owned =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name, 4u /* do not queue */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!owned) return fail(take(error));
    guint32 answer = 0;
    g_variant_get(owned, "(u)", &answer);
    g_variant_unref(owned);
    return answer == 1 || fail(std::string("the name was not given: ") + name);
  }

  void emit(const char* path, const char* iface, const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, nullptr, path, iface, signal, parameters, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  bool fail(std::string why) {
    why_not_ = std::move(why);
    return false;
  }
  static std::string take(GError* error) {
    std::string message = error ? error->message : "unknown";
    g_clear_error(&error);
    return message;
  }

  bool start_daemon() {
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

  void connect() {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      fail(take(error));
      return;
    }
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
  }

  GMainContext* context_;
  GMainLoop* loop_;
  std::thread server_;
  std::string why_not_;
  std::string address_;
  pid_t daemon_ = -1;
  GDBusConnection* bus_ = nullptr;
  std::vector<guint> objects_;
};

}  // namespace zv::test_support
