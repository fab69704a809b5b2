// The built executable's single-instance start: one full instance per data
// directory, whatever a later start is handed or told.
#include "app/startup.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/unix_socket.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The executable started with its own environment, arguments and folder; ended
// with SIGKILL when it is still running at the end of the test.
class Started {
 public:
  // `args` leaves out the program name, which is put in front here. `env` is the whole environment
  // of the child; nothing is inherited from the test process.
  Started(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& cwd) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // 126 for a folder that cannot be entered and 127 for a program that cannot be run differ
      // from the 0 and 101 the tests expect, so a broken launch is not taken for a result.
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::string program = std::string(ZV_TEST_BINARY_DIR) + "/src/zindle-vellix";
      std::vector<char*> argv{program.data()};
      // execve wants pointers to writable characters, so the strings are copied. The pointers stay
      // valid because the copies are not changed after they are taken.
      std::vector<std::string> a = args, e = env;
      for (std::string& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& s : e) envp.push_back(s.data());
      envp.push_back(nullptr);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Started() {
    // Once a status is stored the child has been reaped and its process id may belong to another
    // process, so it must not be signalled.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once it ended within `limit`; none while it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The child is polled before the deadline is checked, so a limit of 0 ms still looks once. A
    // stored status skips the loop, since a child can be waited for only once.
    while (!status_) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        // An end by signal is reported as 128 plus its number: SIGKILL, 9, gives 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class InstanceStart : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"home", "data", "config", "instance"}) fs::create_directories(tmp.path() / d);
    // Leaves the folder of the instance socket accessible to its owner alone.
    fs::permissions(tmp.path() / "instance", fs::perms::owner_all);
    env = {"HOME=" + (tmp.path() / "home").string(),
           "XDG_CONFIG_HOME=" + (tmp.path() / "home/.config").string(),
           "XDG_DATA_HOME=" + (tmp.path() / "home/.local/share").string(),
           "ZINDLE_VELLIX_BACKEND=headless",
           "ZINDLE_VELLIX_DATA_DIR=" + (tmp.path() / "data").string(),
           "ZINDLE_VELLIX_CONFIG_DIR=" + (tmp.path() / "config").string(),
           "ZINDLE_VELLIX_INSTANCE_DIR=" + (tmp.path() / "instance").string(),
           "ZINDLE_VELLIX_HEADLESS_URLS=" + urls().string()};
    // The environment is built from nothing, so PATH has to be passed on explicitly.
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  }
  fs::path urls() const { return tmp.path() / "urls.jsonl"; }
  // How many windows the runs announced so far.
  std::size_t announced() const {
    // Reads the whole file anew on each call, since the started programs add to it while the test
    // runs.
    std::string text = test_support::read_text(urls());
    std::size_t n = 0;
    for (std::size_t at = text.find("\"label\":\"main\""); at != std::string::npos;
         at = text.find("\"label\":\"main\"", at + 1))
      ++n;
    return n;
  }
  bool wait_announced(std::size_t n, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (announced() < n) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  test_support::TempDir tmp{"start"};
  std::vector<std::string> env;
};

TEST_F(InstanceStart, ALaterStartWithArgumentsThatAreNotUtf8HandsThemOverAndEnds) {
  Started first({}, env, tmp.path());
  ASSERT_TRUE(wait_announced(1, 60s)) << "the first instance did not open its window";

  // A lone byte E9 is not valid UTF-8. Both the folder and the argument carry it, so neither the
  // working folder nor the file name can be passed on as UTF-8 text.
  const fs::path folder = tmp.path() / "caf\xe9";
  fs::create_directories(folder);
  Started later({"r\xe9sum\xe9.md"}, env, folder);
  EXPECT_EQ(later.wait_exit(30s), std::optional<int>(0));
  // Gives a wrongly opened second window time to be announced before the count is taken.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(announced(), 1u) << "a second instance opened a window";
  EXPECT_FALSE(first.wait_exit(0ms)) << "the running instance ended";
}

TEST_F(InstanceStart, ARunningInstanceThatDoesNotTakeTheArgumentsIsNotJoinedByASecondOne) {
  test_support::RefusingListener refuser(tmp.path() / "instance" / "com.corvanta.app.sock");
  ASSERT_TRUE(refuser.ok());

  Started later({"a.md"}, env, tmp.path());
  // The status is collected before finish(), so the listener holds the socket for as long as the
  // later start is trying.
  auto status = later.wait_exit(30s);
  refuser.finish();
  EXPECT_EQ(status, std::optional<int>(101));
  EXPECT_EQ(announced(), 0u) << "a second instance opened a window";
}

}  // namespace
}  // namespace zv::app
