// Processes through handles bound to one process: started, probed, waited
// for, ended and reaped.
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs short shell scripts as child processes and follows each to its end through a handle,
// checking the reaping against the kernel's /proc entry and not against the handle alone. A script
// becomes the -c argument of /bin/sh; the two helpers below tell a living, zombie or reaped
// process apart by its number. Further tests take a second handle by number, drop a handle early,
// start a detached program, and ask for the space and volume of a folder not yet made.
SpawnOptions shell(std::string script) { return SpawnOptions{"/bin/sh", {"-c", std::move(script)}, true}; }

// 'Z' for a zombie, ' ' when the process is gone.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold spaces or ')', so the last ')' ends it. In "42 (sh) S
  // 1" that is index 6, and the state letter is at 8. A missing file leaves the text empty and
  // gives ' '.
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? ' ' : text[close + 2];
}

bool eventually_gone(pid_t pid) {
  // 200 looks 10 ms apart, about two seconds. A zombie keeps its /proc entry, so only reaping ends
  // the loop early.
  for (int i = 0; i < 200; ++i) {
    if (process_state(pid) == ' ') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Process, AChildIsWaitedForWithItsExitCodeAndLeavesNoZombie) {
  struct Case {
    const char* script;
    // A death by signal counts as 128 plus its number, as in shells: SIGTERM is 15, so 143.
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 128 + SIGTERM}};
  for (const Case& c : cases) {
    auto child = Process::spawn(shell(c.script));
    ASSERT_TRUE(child) << core::to_string(child.error());
    auto end = child->wait_for(10s);
    ASSERT_TRUE(end && *end) << c.script;
    EXPECT_EQ((*end)->code, std::optional<int>(c.code)) << c.script;
    EXPECT_TRUE(eventually_gone(child->pid())) << "reaped: " << c.script;
    EXPECT_EQ(child->try_wait().value(), *end) << "the end is kept";
  }
  auto missing = Process::spawn(SpawnOptions{"/nonexistent/program", {}, true});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("/nonexistent/program"), std::string::npos) << missing.error().message;
}

TEST(Process, ARunningProcessIsProbedAndEndedThroughItsHandle) {
  // exec puts sleep in the shell's place under the same pid, so the kill below hits the sleeper
  // itself.
  auto child = Process::spawn(shell("exec sleep 30"));
  ASSERT_TRUE(child);
  EXPECT_EQ(child->try_wait().value(), std::nullopt);
  EXPECT_EQ(child->wait_for(50ms).value(), std::nullopt);

  // Someone else's view of the same process, by its number.
  auto opened = Process::open(child->pid());
  ASSERT_TRUE(opened && *opened);
  EXPECT_EQ((*opened)->try_wait().value(), std::nullopt);

  ASSERT_TRUE(child->kill());
  auto end = child->wait_for(10s);
  ASSERT_TRUE(end && *end);
  EXPECT_EQ((*end)->code, std::optional<int>(128 + SIGKILL));
  auto seen = (*opened)->wait_for(10s);
  ASSERT_TRUE(seen && *seen) << "the other handle sees the end";
  EXPECT_EQ((*seen)->code, std::nullopt) << "only the parent learns the code";
  EXPECT_TRUE(child->kill()) << "ending an ended process is no error";

  auto gone = Process::open(child->pid());
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value()) << "no such process any more";
}

TEST(Process, AHandleLetGoWhileTheChildRunsStillReapsIt) {
  pid_t pid = -1;
  {
    auto child = Process::spawn(shell("exec sleep 30"));
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  EXPECT_NE(process_state(pid), ' ') << "still running";
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(eventually_gone(pid)) << "state " << process_state(pid);
}

TEST(Process, ADetachedProgramRunsOnAsNoChildOfThisProcess) {
  test_support::TempDir tmp{"detached"};
  const fs::path out = tmp.path() / "parent";
  // The mv within one folder makes the finished file appear at once, so the loop below cannot find
  // it half written.
  ASSERT_TRUE(spawn_detached(
      shell("echo $PPID > '" + out.string() + ".tmp' && mv '" + out.string() + ".tmp' '" + out.string() + "'")));
  for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(out));
  EXPECT_NE(std::stoi(test_support::read_text(out)), ::getpid());
  EXPECT_FALSE(spawn_detached(SpawnOptions{"/nonexistent/program", {}, true}));
}

TEST(DiskInfo, SpaceAndVolumeOfTheNearestExistingFolder) {
  test_support::TempDir tmp{"disk"};
  auto free = available_bytes(tmp.path() / "not/yet/made");
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_EQ(volume_key(tmp.path() / "not/yet/made"), volume_key(tmp.path()));
  // /proc is a file system of its own, so its key must differ.
  EXPECT_NE(volume_key("/proc"), volume_key(tmp.path()));
}

}  // namespace
}  // namespace zv::platform
