// A private X server for the GTK tests: Xvfb on a free display with the
// openbox window manager, started once per test process and ended with it.
//
// GTK binds a process to one display at its first initialisation, so every
// GTK test of a process shares this session. ensure_x_session() sets DISPLAY
// and answers whether a server is there; when Xvfb cannot be started and no
// DISPLAY was given it answers false with the reason, and the tests skip.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

 private:
  XSession() {
    const char* own = std::getenv("ZV_TEST_DISPLAY");  // run on an existing server instead
    if (own && *own) {
      display_ = own;
      setenv("DISPLAY", own, 1);
      ok_ = true;
      return;
    }
    if (!start_xvfb()) {
      const char* given = std::getenv("DISPLAY");
      if (given && *given) {
        display_ = given;
        ok_ = true;
        why_not_.clear();
      }
      return;
    }
    setenv("DISPLAY", display_.c_str(), 1);
    // The backend under test is X11 only; keep GTK and WebKit off any Wayland
    // or accessibility services of the machine that runs the tests.
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    start_window_manager();
    use_private_home();
    ok_ = true;
  }

  // Web view data (local storage, caches) of the tests goes to a fresh folder.
  void use_private_home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-gtk-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    home_ = pattern;
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
  }

  ~XSession() {
    for (pid_t pid : {wm_, xvfb_}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
    if (!home_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(home_, ec);
    }
  }

  static std::optional<pid_t> spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return std::nullopt;
    return pid;
  }

  bool start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0) {
      why_not_ = "no pipe for Xvfb";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
                     &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (!pid) {
      close(fds[0]);
      why_not_ = "Xvfb could not be started (install the xvfb package)";
      return false;
    }
    xvfb_ = *pid;
    // Xvfb writes the display number it chose, then a line feed.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) > 0) {
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') break;
        number += c;
      }
      if (waitpid(xvfb_, nullptr, WNOHANG) == xvfb_) {
        xvfb_ = -1;
        break;
      }
    }
    close(fds[0]);
    if (number.empty()) {
      why_not_ = "Xvfb did not report a display";
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  void start_window_manager() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto pid = spawn({"openbox", "--sm-disable"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (!pid) return;  // the tests that need a window manager say so
    wm_ = *pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }

  bool ok_ = false;
  std::string why_not_;
  std::string display_;
  std::filesystem::path home_;
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
};

}  // namespace zv::test
