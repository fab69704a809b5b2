#include "updater/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zv::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

constexpr FileLockTiming kQuick{300ms, 5ms, 300s};

void age_file(const fs::path& file, std::chrono::seconds by) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - by);
}

// Runs body in a forked child; the child's exit status is body's result.
pid_t fork_child(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FileLock, LockFileNameReplacesTheExtension) {
  struct Case {
    const char* protected_file;
    const char* lock_file;
  };
  const Case cases[] = {
      {"/u/state.json", "/u/state.lock"}, {"/u/state", "/u/state.lock"},     {"/u/.hidden", "/u/.hidden.lock"},
      {"/u/a.b.json", "/u/a.b.lock"},     {"/u.d/state", "/u.d/state.lock"}, {"state.json", "state.lock"},
  };
  for (const Case& c : cases) EXPECT_EQ(lock_file_path(c.protected_file), fs::path(c.lock_file)) << c.protected_file;
}

TEST(FileLock, HolderWritesOneLineAndReleasingDeletesTheFile) {
  TempDir dir("lock");
  const fs::path file = dir.path() / "not" / "yet" / "state.json";
  {
    auto guard = acquire_file_lock(file);
    ASSERT_TRUE(guard) << guard.error().text;
    const fs::path lock = dir.path() / "not" / "yet" / "state.lock";
    EXPECT_EQ(guard->lock_path(), lock);
    const std::string line = read_text(lock);
    EXPECT_TRUE(
        std::regex_match(line, std::regex(std::to_string(::getpid()) +
                                          R"( \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00\n)")))
        << line;
    FileLockGuard moved = std::move(*guard);
    EXPECT_TRUE(fs::exists(lock));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "not" / "yet" / "state.lock"));
  EXPECT_FALSE(fs::exists(file));
}

TEST(FileLock, AnotherProcessWaitsForTheHolderAndTimesOutWhileItHolds) {
  TempDir dir("lock");
  const fs::path file = dir.path() / "state.json";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = fork_child([&] {
    auto guard = acquire_file_lock(file);
    if (!guard) return 3;
    char c = 'x';
    if (::write(ready[1], &c, 1) != 1) return 4;
    std::this_thread::sleep_for(700ms);
    return 0;  // the guard's end releases the lock
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  auto refused = acquire_file_lock(file, FileLockTiming{200ms, 20ms, 300s});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().timed_out);
  EXPECT_EQ(refused.error().text, "timed out waiting for state lock " + (dir.path() / "state.lock").string());
  core::AppError error = state_lock_error(refused.error());
  EXPECT_EQ(error.code, "updateStateLockTimeout");
  EXPECT_EQ(error.message, "等待更新状态文件锁超时");

  auto waited = acquire_file_lock(file);
  EXPECT_TRUE(waited) << waited.error().text;
  EXPECT_EQ(wait_child(child), 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(FileLock, ProcessesAndThreadsNeverHoldItTogether) {
  TempDir dir("lock");
  const fs::path file = dir.path() / "state.json";
  const fs::path counter = dir.path() / "counter";
  write_text(counter, "0");
  constexpr int kRounds = 40;
  const FileLockTiming timing{10s, 1ms, 300s};
  auto bump = [&] {
    for (int i = 0; i < kRounds; ++i) {
      auto guard = acquire_file_lock(file, timing);
      if (!guard) return 1;
      int value = std::stoi(read_text(counter));
      std::this_thread::yield();
      write_text(counter, std::to_string(value + 1));
    }
    return 0;
  };
  pid_t a = fork_child(bump);
  pid_t b = fork_child(bump);
  std::thread t([&] { EXPECT_EQ(bump(), 0); });
  EXPECT_EQ(bump(), 0);
  t.join();
  EXPECT_EQ(wait_child(a), 0);
  EXPECT_EQ(wait_child(b), 0);
  EXPECT_EQ(read_text(counter), std::to_string(4 * kRounds));
  EXPECT_FALSE(fs::exists(dir.path() / "state.lock"));
}

TEST(FileLock, OnlyALockOldEnoughIsBroken) {
  struct Case {
    const char* name;
    std::chrono::seconds age;  // negative: in the future
    bool taken;
  };
  const Case cases[] = {
      {"left by a crash 10 s ago", 10s, false},
      {"exactly the stale age", 300s, true},
      {"long stale", 3600s, true},
      {"written in the future", -3600s, false},
  };
  for (const Case& c : cases) {
    TempDir dir("lock");
    const fs::path file = dir.path() / "state.json";
    const fs::path lock = dir.path() / "state.lock";
    write_text(lock, "4242 2025-03-01T08:15:30+00:00\n");
    age_file(lock, c.age);
    auto guard = acquire_file_lock(file, kQuick);
    EXPECT_EQ(guard.has_value(), c.taken) << c.name;
    if (!c.taken) {
      EXPECT_TRUE(guard.error().timed_out) << c.name;
      EXPECT_TRUE(fs::exists(lock)) << c.name;
    } else {
      EXPECT_EQ(read_text(lock).substr(0, std::to_string(::getpid()).size() + 1), std::to_string(::getpid()) + " ")
          << c.name;
    }
  }
}

TEST(FileLock, OtherCreationFailuresReturnAtOnce) {
  TempDir dir("lock");
  const auto start = std::chrono::steady_clock::now();
  auto too_long = acquire_file_lock(dir.path() / (std::string(300, 'x') + ".json"));
  ASSERT_FALSE(too_long);
  EXPECT_FALSE(too_long.error().timed_out);
  EXPECT_EQ(state_lock_error(too_long.error()).code, "io");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  write_text(dir.path() / "plain", "a file, not a folder");
  auto no_folder = acquire_file_lock(dir.path() / "plain" / "state.json");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(state_lock_error(no_folder.error()).code, "io");
}

TEST(FileLock, ATakerThatCannotWriteItsLineLeavesNoLockBehind) {
  TempDir dir("lock");
  const fs::path file = dir.path() / "state.json";
  // A child whose files may not grow: the lock is created, its line cannot be written.
  pid_t child = fork_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit none{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &none) != 0) return 5;
    auto guard = acquire_file_lock(file, kQuick);
    if (guard) return 6;
    return guard.error().timed_out ? 7 : 0;
  });
  EXPECT_EQ(wait_child(child), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "state.lock"));
  auto next = acquire_file_lock(file, kQuick);
  EXPECT_TRUE(next) << next.error().text;
}

}  // namespace
}  // namespace zv::updater
