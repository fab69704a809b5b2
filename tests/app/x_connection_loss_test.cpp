// The desktop build with its X server gone under it: the process ends at once
// with status 0 (its files are current), not with GDK's status 1. The built
// executable runs on an Xvfb and a session bus of the test's own, with every
// folder it writes inside the test's folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/loop_driver.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Forks and runs argv with `env` (null: this process's), standard output on
// `out_fd` (or /dev/null) and standard error on `err_fd` (or /dev/null).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>* env, int out_fd, int err_fd,
            int keep_fd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (env) {
    for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(out_fd >= 0 ? out_fd : null, 1);
    ::dup2(err_fd >= 0 ? err_fd : null, 2);
    if (keep_fd >= 0) ::dup2(keep_fd, 3);
    if (env) {
      ::execve(args[0], args.data(), envp.data());
    } else {
      ::execvp(args[0], args.data());
    }
    ::_exit(127);
  }
  return pid;
}

// The status of a child that ends within the limit; nullopt (and the child killed) otherwise.
std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int st = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &st, 0);
  return std::nullopt;
}

TEST(XConnectionLoss, TheDesktopBuildEndsWithZeroWhenItsXServerGoesAway) {
  if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Xvfb and xdotool are needed";
  }
  test_support::TempDir tmp{"x-loss"};
  for (const char* sub : {"data", "config", "run", "home", "cache"}) fs::create_directories(tmp.path() / sub);
  fs::permissions(tmp.path() / "run", fs::perms::owner_all);
  test_support::PrivateBus bus;
  ASSERT_TRUE(bus.ok()) << bus.why_not();

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t xvfb =
      spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, nullptr, -1, -1, fds[1]);
  ::close(fds[1]);
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string display = ":" + number;

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_", "HOME=", "XDG_", "ZINDLE_VELLIX_"}) {
      if (entry.starts_with(drop)) entry.clear();
    }
    if (!entry.empty()) env.push_back(entry);
  }
  const fs::path root = tmp.path();
  for (const std::string& e :
       {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address(),
        "HOME=" + (root / "home").string(), "XDG_RUNTIME_DIR=" + (root / "run").string(),
        "XDG_DATA_HOME=" + (root / "home").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
        "XDG_CONFIG_HOME=" + (root / "home").string(), std::string("ZINDLE_VELLIX_BACKEND=gtk"),
        "ZINDLE_VELLIX_DATA_DIR=" + (root / "data").string(), "ZINDLE_VELLIX_CONFIG_DIR=" + (root / "config").string(),
        std::string("GDK_BACKEND=x11"), std::string("NO_AT_BRIDGE=1")}) {
    env.push_back(e);
  }
  const fs::path err = root / "stderr.txt";
  int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t app = spawn({std::string(ZV_TEST_BINARY_DIR) + "/src/zindle-vellix"}, &env, -1, err_fd);
  ::close(err_fd);

  // Up: its main window is on the display.
  const std::string find =
      "DISPLAY=" + display + " xdotool search --onlyvisible --class com.corvanta.app >/dev/null 2>&1";
  bool up = test_support::wait_for([&] { return std::system(find.c_str()) == 0; }, 90s);
  ::kill(xvfb, SIGKILL);
  ::waitpid(xvfb, nullptr, 0);
  std::optional<int> status = wait_exit(app, 30s);
  ASSERT_TRUE(up) << "the main window never showed: " << test_support::read_text(err);
  ASSERT_TRUE(status) << "the application went on without its X server";
  EXPECT_EQ(*status, 0) << test_support::read_text(err);
  EXPECT_NE(test_support::read_text(err).find("the X connection was lost: ending"), std::string::npos);
  EXPECT_TRUE(fs::exists(root / "data" / "metadata.json"));
}

}  // namespace
}  // namespace zv
