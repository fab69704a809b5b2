// A desktop keyring of the test's own: a private session bus (dbus-daemon)
// and gnome-keyring-daemon on it, its login keyring created and unlocked with
// a test password in a fresh data folder (the daemons get their folders in
// their own environment; the test process's is left alone). get() is the one
// shared by the tests of a process; a test that breaks its keyring (hang())
// makes one of its own. Each test points DBUS_SESSION_BUS_ADDRESS at
// address() for as long as it runs, so tests of other buses in the same
// process (the GTK session's) keep theirs. restart() kills the keyring daemon
// and starts a new one on the same bus and data folder, as a desktop session
// does when its keyring crashed. ok() answers whether the keyring
// answers, with the reason when it does not (the tests then fail, they do not
// skip). The daemons end with the session, or with the test process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/child_line.h"

namespace zv::test_support {

class KeyringSession {
 public:
  static KeyringSession& get() {
    static KeyringSession session;
    return session;
  }
  bool ok() const { return ok_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& address() const { return address_; }
  // Stops the keyring daemon (SIGSTOP): it keeps the Secret Service's name on
  // the bus and answers nothing, as a hung daemon does.
  void hang() {
    if (keyring_pid_ > 0) kill(keyring_pid_, SIGSTOP);
  }
  // Kills the keyring daemon, waits until its name is gone from the bus and
  // starts a new one, which unlocks the same login keyring; false when the new
  // one does not serve.
  bool restart() {
    if (keyring_pid_ > 0) {
      kill(keyring_pid_, SIGKILL);
      waitpid(keyring_pid_, nullptr, 0);
      std::erase(children_, keyring_pid_);
      keyring_pid_ = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (secret_service_owned(address_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ok_ = start_keyring();
    return ok_;
  }

  KeyringSession() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-keyring-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      why_not_ = "no temporary folder";
      return;
    }
    root_ = pattern;
    std::error_code ec;
    std::filesystem::create_directories(root_ / "data", ec);
    std::filesystem::create_directories(root_ / "run", ec);
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all, ec);
    env_ = {"XDG_DATA_HOME=" + (root_ / "data").string(), "XDG_RUNTIME_DIR=" + (root_ / "run").string()};
    if (!start_bus()) return;
    if (!start_keyring()) return;
    ok_ = true;
  }
  ~KeyringSession() {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    if (!root_.empty() && !std::getenv("ZV_KEEP_KEYRING")) std::filesystem::remove_all(root_, ec);
  }
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

 private:
  // The environment of the daemons: the test process's, with env_ over it.
  std::vector<std::string> child_environment() const {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const std::string& own : env_) replaced = replaced || own.starts_with(std::string(name) + "=");
      if (!replaced) out.emplace_back(entry);
    }
    out.insert(out.end(), env_.begin(), env_.end());
    return out;
  }

  // Starts argv with standard input from in_fd and standard output on out_fd
  // (else /dev/null) and standard error appended to daemons.log; the child ends when this process does.
  std::optional<pid_t> spawn(const std::vector<std::string>& argv, int in_fd, int out_fd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment = child_environment();
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log_path = (root_ / "daemons.log").string();
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      int null = open("/dev/null", O_RDWR);
      dup2(in_fd >= 0 ? in_fd : null, 0);
      dup2(out_fd >= 0 ? out_fd : null, 1);
      int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(log >= 0 ? log : null, 2);
      execvpe(args[0], args.data(), envp.data());
      _exit(127);
    }
    children_.push_back(pid);
    return pid;
  }

  bool start_bus() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return fail("no pipe for dbus-daemon");
    auto pid = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, -1, out[1]);
    close(out[1]);
    std::string address = pid ? read_child_line(out[0], *pid, std::chrono::seconds(10)) : std::string();
    close(out[0]);
    if (address.empty()) return fail("dbus-daemon did not start (install dbus)");
    address_ = address;
    env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    return true;
  }

  // gnome-keyring-daemon reads the login password from standard input,
  // creates the login keyring with it and unlocks it; it then serves the
  // Secret Service on the bus; it is ready once it owns the service's name.
  bool start_keyring() {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return fail("no pipe for gnome-keyring-daemon");
    auto pid = spawn({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"}, in[0], -1);
    close(in[0]);
    constexpr std::string_view password = "zv-test-keyring";
    bool wrote = write(in[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    close(in[1]);
    if (!pid || !wrote) return fail("gnome-keyring-daemon could not be started (install gnome-keyring)");
    keyring_pid_ = *pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(*pid, nullptr, WNOHANG) == *pid) break;
      if (secret_service_owned(address_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail("gnome-keyring-daemon did not take the Secret Service name on the test bus");
  }

  // Asks the bus (on a private connection, so that GLib's shared session
  // connection is left to the code under test) whether the name has an owner.
  static bool secret_service_owned(const std::string& address) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
  }

  bool fail(std::string why) {
    why_not_ = std::move(why);
    return false;
  }

  bool ok_ = false;
  std::string why_not_;
  std::filesystem::path root_;
  std::string address_;
  std::vector<std::string> env_;
  pid_t keyring_pid_ = -1;
  std::vector<pid_t> children_;
};

}  // namespace zv::test_support
