// A WebDAV server of the test's own: Apache 2.4 with mod_dav and mod_dav_fs
// (the directives of apache_dav.conf.in) on 127.0.0.1 and a free port, HTTP Basic authentication from an htpasswd
// file, its ServerRoot, configuration, logs, lock database and shared folder
// in a fresh temporary folder. Started in the foreground as a child of the
// test process by the constructor and stopped by the destructor; the system's
// own Apache service is neither needed nor touched. When started as root,
// Apache serves as www-data (it refuses to serve as root), so the folder is
// handed to that user. A test may ask for a server of few workers (threads
// per process and the most at once): one at its limit closes the connections
// it keeps alive, as a small home server does.
#pragma once

#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zv::test_support {

class ApacheDav {
 public:
  static constexpr const char* kUser = "sync-user";
  static constexpr const char* kPassword = "app-password-1";

  struct Workers {
    int threads = 16;  // per process, two processes at most
    int most = 32;     // requests served at once
  };

  ApacheDav() : ApacheDav(Workers{}) {}
  explicit ApacheDav(Workers workers) : tmp_("apache-dav") {
    namespace fs = std::filesystem;
    root_ = tmp_.path();
    fs::create_directories(root_ / "dav");
    fs::create_directories(root_ / "logs");
    fs::create_directories(root_ / "run");
    port_ = free_port();
    if (run({"htpasswd", "-cbB", (root_ / "htpasswd").string(), kUser, kPassword}) != 0) {
      why_not_ = "htpasswd failed (install apache2-utils)";
      return;
    }
    std::string user_lines;
    if (geteuid() == 0) {
      // Apache will not serve as root: its worker runs as www-data.
      const passwd* pw = getpwnam("www-data");
      if (pw == nullptr) {
        why_not_ = "no www-data user for Apache";
        return;
      }
      user_lines = "User www-data\nGroup www-data";
      std::error_code ec;
      fs::permissions(root_,
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec,
                      ec);
      for (const char* d : {"dav", "run", "logs"}) {
        if (chown((root_ / d).c_str(), pw->pw_uid, pw->pw_gid) != 0) {
          why_not_ = "cannot hand the test folder to www-data";
          return;
        }
      }
    }
    // The directives are shared with the page tests' Apache fixture.
    std::string conf = read_text(std::filesystem::path(ZV_TEST_SOURCE_DIR) / "tests/support/apache_dav.conf.in");
    if (conf.empty()) {
      why_not_ = "the Apache configuration template is missing";
      return;
    }
    replace_all(conf, "@ROOT@", root_.string());
    replace_all(conf, "@PORT@", std::to_string(port_));
    replace_all(conf, "@USER@", user_lines);
    replace_all(conf, "@THREADS@", std::to_string(workers.threads));
    replace_all(conf, "@WORKERS@", std::to_string(workers.most));
    write_text(root_ / "httpd.conf", conf);

    pid_ = spawn({"/usr/sbin/apache2", "-f", (root_ / "httpd.conf").string(), "-DFOREGROUND"});
    if (!pid_) {
      why_not_ = "apache2 could not be started (install apache2)";
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(*pid_, nullptr, WNOHANG) == *pid_) {
        pid_.reset();
        why_not_ = "apache2 ended at start: " + read_text(root_ / "logs" / "error.log");
        return;
      }
      if (accepts()) {
        ok_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_not_ = "apache2 did not listen on 127.0.0.1:" + std::to_string(port_);
  }

  ~ApacheDav() {
    if (pid_) {
      kill(*pid_, SIGTERM);
      waitpid(*pid_, nullptr, 0);
    }
  }
  ApacheDav(const ApacheDav&) = delete;
  ApacheDav& operator=(const ApacheDav&) = delete;

  bool ok() const { return ok_; }
  const std::string& why_not() const { return why_not_; }
  int port() const { return port_; }
  // The server's main process (its workers are its children), 0 when none runs.
  pid_t pid() const { return pid_.value_or(0); }
  // "http://127.0.0.1:PORT/" (the shared folder is the document root).
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The shared folder on disk.
  std::filesystem::path folder() const { return root_ / "dav"; }
  // One line per answered request: method, path, status, body bytes.
  std::filesystem::path access_log() const { return root_ / "logs" / "access.log"; }

 private:
  static void replace_all(std::string& text, std::string_view from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }

  static int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
  }

  bool accepts() const {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
  }

  static std::optional<pid_t> spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      // The server ends on SIGTERM also when the test's threads block it (the
      // GTK backend keeps the end signals from its threads).
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid;
  }

  static int run(const std::vector<std::string>& argv) {
    auto pid = spawn(argv);
    if (!pid) return -1;
    int status = 0;
    waitpid(*pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir tmp_;
  std::filesystem::path root_;
  int port_ = 0;
  std::optional<pid_t> pid_;
  bool ok_ = false;
  std::string why_not_;
};

}  // namespace zv::test_support
