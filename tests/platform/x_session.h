// A private desktop session for the GTK tests: Xvfb on a free display, the
// openbox window manager and a session bus of their own, started once per test
// process.
//
// GTK binds a process to one display at its first initialisation, so every
// GTK test of a process shares this session. XSession::get() sets DISPLAY and
// DBUS_SESSION_BUS_ADDRESS and answers whether a server is there; when Xvfb
// cannot be started and no DISPLAY was given it answers false with the reason,
// and the tests skip. The helpers end with the test process (they get SIGTERM
// when it exits), never before it: GLib ends a process whose session bus goes
// away, and GDK one whose display goes away.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_line.h"

namespace zv::test {

class XSession {
 public:
  static XSession& get() {
    static XSession session;
    return session;
  }
  bool ok() const { return ok_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& display() const { return display_; }
  // Whether the session runs on an X server of its own (which a test may change).
  bool own_server() const { return own_server_; }

  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

 private:
  XSession() {
    const char* own = std::getenv("ZV_TEST_DISPLAY");  // run on an existing server instead
    if (own && *own) {
      display_ = own;
      setenv("DISPLAY", own, 1);
      ok_ = true;
      use_private_home();
      return;
    }
    if (!start_xvfb()) {
      const char* given = std::getenv("DISPLAY");
      if (given && *given) {
        display_ = given;
        ok_ = true;
        why_not_.clear();
        use_private_home();
      }
      return;
    }
    own_server_ = true;
    setenv("DISPLAY", display_.c_str(), 1);
    // The backend under test is X11 only; keep GTK and WebKit off any Wayland
    // or accessibility services of the machine that runs the tests.
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    start_session_bus();
    start_window_manager();
    use_private_home();
    ok_ = true;
  }

  ~XSession() {
    if (!home_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(home_, ec);
    }
  }

  // Starts argv[0] from PATH with standard output and error on /dev/null (or
  // standard output on `out_fd`); the child ends when this process does.
  static std::optional<pid_t> spawn(const std::vector<std::string>& argv, int out_fd = -1, int keep_fd = -1) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      int null = open("/dev/null", O_RDWR);
      dup2(out_fd >= 0 ? out_fd : null, 1);
      dup2(null, 2);
      if (keep_fd >= 0) dup2(keep_fd, 3);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid;
  }

  bool start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0) {
      why_not_ = "no pipe for Xvfb";
      return false;
    }
    auto pid =
        spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, -1, fds[1]);
    close(fds[1]);
    if (!pid) {
      close(fds[0]);
      why_not_ = "Xvfb could not be started (install the xvfb package)";
      return false;
    }
    // Xvfb writes the display number it chose, then a line feed.
    std::string number = test_support::read_child_line(fds[0], *pid, std::chrono::seconds(15));
    close(fds[0]);
    if (number.empty()) {
      why_not_ = "Xvfb did not start (is the xvfb package installed?)";
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  void start_session_bus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    auto pid = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, fds[1]);
    close(fds[1]);
    if (pid) {
      std::string address = test_support::read_child_line(fds[0], *pid, std::chrono::seconds(10));
      if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    close(fds[0]);
  }

  void start_window_manager() {
    if (!spawn({"openbox", "--sm-disable"})) return;  // the tests that need a window manager say so
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }

  // Web view data (local storage, caches) of the tests goes to a fresh folder,
  // on the given display as on the private one.
  void use_private_home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-gtk-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    home_ = pattern;
    std::error_code ec;
    std::filesystem::create_directories(home_ / "data", ec);
    std::filesystem::create_directories(home_ / "cache", ec);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
  }

  bool ok_ = false;
  bool own_server_ = false;
  std::string why_not_;
  std::string display_;
  std::filesystem::path home_;
};

}  // namespace zv::test
