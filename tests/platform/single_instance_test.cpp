// One instance per user: the first claim listens, a later one hands over its
// arguments and working directory and is told it may end.
#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/unix_socket.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { socket = dir / "app.sock"; }

  // Claims the socket as the running instance and hands `later` to it as a
  // later start would: what the running one received.
  std::optional<InstanceArgs> handed_over(const InstanceArgs& later) {
    std::promise<InstanceArgs> got;
    auto first = claim_single_instance(socket, {{"zindle-vellix"}, "/"}, [&](InstanceArgs a) {
      got.set_value(a);
      return true;
    });
    if (!first || first->handed_off()) {
      ADD_FAILURE() << "the first claim is no running instance";
      return std::nullopt;
    }
    auto second = claim_single_instance(socket, later, [](InstanceArgs) {
      ADD_FAILURE() << "not the running instance";
      return false;
    });
    if (!second || !second->handed_off()) {
      ADD_FAILURE() << "the later start was not handed over: "
                    << (second ? std::string("it runs itself") : core::to_string(second.error()));
      return std::nullopt;
    }
    return got.get_future().get();
  }

  // Made by the claim.
  test_support::TempDir tmp{"inst"};
  fs::path dir = tmp.path() / "instance";
  fs::path socket;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsArgumentsToTheRunningOne) {
  InstanceArgs later{{"zindle-vellix", "notes/ä b.MD", "--silent"}, "/home/u/docs"};
  const auto arrived = handed_over(later);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->args, later.args);
  EXPECT_EQ(arrived->cwd, later.cwd);
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A file name in an 8-bit encoding is bytes, not UTF-8; so may the folder be.
TEST_F(SingleInstanceTest, ArgumentsThatAreNotUtf8ArriveByteForByte) {
  InstanceArgs later{{"zindle-vellix", "r\xe9sum\xe9.md", std::string("nul\0byte", 8), ""}, "/home/\xfc\xff"};
  const auto arrived = handed_over(later);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->args, later.args);
  EXPECT_EQ(arrived->cwd, later.cwd);
}

// The socket's folder: the runtime folder when it is an absolute path, else a
// private folder in the temporary folder, /tmp when TMPDIR names no folder. A
// relative runtime folder would be another folder from each working folder.
TEST_F(SingleInstanceTest, TheSocketFolderIsTheSameFromEveryWorkingFolder) {
  test_support::write_text(tmp.path() / "file", "x");
  const std::string uid_folder = "com.example.app-" + std::to_string(::getuid());
  struct Case {
    std::optional<std::string> runtime;
    std::string tmpdir;
    fs::path folder;
  } cases[] = {
      {std::nullopt, (tmp.path() / "missing").string(), fs::path("/tmp") / uid_folder},
      {std::nullopt, (tmp.path() / "file").string(), fs::path("/tmp") / uid_folder},
      {"", (tmp.path() / "missing").string(), fs::path("/tmp") / uid_folder},
      {"run/user", (tmp.path() / "missing").string(), fs::path("/tmp") / uid_folder},
      {"run/user", tmp.path().string(), tmp.path() / uid_folder},
  };
  for (const Case& c : cases) {
    test_support::ScopedEnv env;
    env.set("ZINDLE_VELLIX_INSTANCE_DIR", std::nullopt);
    env.set("XDG_RUNTIME_DIR", c.runtime);
    env.set("TMPDIR", c.tmpdir);
    fs::path path;
    EXPECT_NO_THROW(path = instance_socket_path("com.example.app")) << c.tmpdir;
    EXPECT_EQ(path, c.folder / "com.example.app.sock") << c.runtime.value_or("(unset)") << ", " << c.tmpdir;
  }
}

// The runtime folder holds the socket only when it is this user's private
// folder. Any other is passed over untouched: a shared folder (/tmp given as the
// runtime folder), one that others may read, or no folder at all, whose
// permissions are not this program's to change.
TEST_F(SingleInstanceTest, OnlyAPrivateRuntimeFolderHoldsTheSocket) {
  const fs::path fallback = tmp.path() / ("com.example.app-" + std::to_string(::getuid()));
  struct Case {
    std::string name;
    fs::perms mode;  // none: a file, not a folder
    bool used;
  } cases[] = {
      {"private", fs::perms::owner_all, true},
      {"shared", fs::perms::all | fs::perms::sticky_bit, false},
      {"readable", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read, false},
      {"file", fs::perms::none, false},
  };
  for (const Case& c : cases) {
    const fs::path runtime = tmp.path() / c.name;
    if (c.mode == fs::perms::none) {
      test_support::write_text(runtime, "x");
    } else {
      fs::create_directory(runtime);
      fs::permissions(runtime, c.mode);
    }
    const fs::perms before = fs::status(runtime).permissions();
    test_support::ScopedEnv env;
    env.set("ZINDLE_VELLIX_INSTANCE_DIR", std::nullopt);
    env.set("XDG_RUNTIME_DIR", runtime.string());
    env.set("TMPDIR", tmp.path().string());
    const fs::path path = instance_socket_path("com.example.app");
    EXPECT_EQ(path, (c.used ? runtime : fallback) / "com.example.app.sock") << c.name;
    if (path.parent_path() != runtime && path.parent_path() != fallback) continue;
    auto claim = claim_single_instance(path, {{"zindle-vellix"}, "/"}, [](InstanceArgs) { return true; });
    EXPECT_TRUE(claim && !claim->handed_off())
        << c.name << ": " << (claim ? "handed off" : core::to_string(claim.error()));
    EXPECT_EQ(fs::status(runtime).permissions(), before) << c.name;
  }
}

// A socket address holds 107 bytes of path; a deeper runtime folder still works.
TEST_F(SingleInstanceTest, ASocketInADeepFolderIsClaimedAndHandedTo) {
  socket = tmp.path() / std::string(120, 'd') / "app.sock";
  std::promise<InstanceArgs> got;
  auto first = claim_single_instance(socket, {{"zindle-vellix"}, "/"}, [&](InstanceArgs a) {
    got.set_value(a);
    return true;
  });
  ASSERT_TRUE(first) << core::to_string(first.error());
  ASSERT_FALSE(first->handed_off());
  EXPECT_TRUE(fs::is_socket(socket));

  InstanceArgs later{{"zindle-vellix", "a.md"}, "/home/u"};
  auto second = claim_single_instance(socket, later, [](InstanceArgs) {
    ADD_FAILURE() << "not the running instance";
    return false;
  });
  ASSERT_TRUE(second) << core::to_string(second.error());
  EXPECT_TRUE(second->handed_off());
  EXPECT_EQ(got.get_future().get().args, later.args);
}

// The longest command line Linux starts a program with: 6 MiB of arguments,
// each at most 128 KiB.
TEST_F(SingleInstanceTest, TheLongestCommandLineArrivesWhole) {
  InstanceArgs later{{"zindle-vellix"}, "/home/u"};
  for (int i = 0; i < 48; ++i) later.args.push_back(std::string(128 * 1024 - 1, static_cast<char>('a' + i % 26)));
  later.args.push_back("/home/u/plan.md");
  const auto arrived = handed_over(later);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->args, later.args);
}

// Something answers on the socket but does not take the arguments: the claim
// fails instead of handing off or becoming a second running instance.
TEST_F(SingleInstanceTest, ALiveListenerThatRefusesFailsTheClaim) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  test_support::RefusingListener refuser(socket);
  ASSERT_TRUE(refuser.ok());
  auto claim = claim_single_instance(socket, {{"zindle-vellix", "a.md"}, "/"}, [](InstanceArgs) { return true; });
  refuser.finish();
  ASSERT_FALSE(claim);
  EXPECT_NE(core::to_string(claim.error()).find("refused"), std::string::npos) << core::to_string(claim.error());
}

TEST_F(SingleInstanceTest, ASocketLeftByADeadInstanceIsReplaced) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  const int fd = test_support::bind_unix_socket(socket);
  ASSERT_GE(fd, 0);
  ::close(fd);  // bound, never listening: what a crash leaves
  auto claim = claim_single_instance(socket, {{"zindle-vellix"}, "/"}, [](InstanceArgs) { return true; });
  ASSERT_TRUE(claim) << core::to_string(claim.error());
  EXPECT_FALSE(claim->handed_off());
}

// The instance folder removed under the running instance (deleted by hand, a
// clean-up of the runtime folder): within moments the running one listens
// there again, so a later start is handed over instead of running beside it;
// an instance that took the folder meanwhile keeps it, its socket too.
TEST_F(SingleInstanceTest, AnInstanceFolderRemovedWhileRunningIsMadeAgain) {
  std::promise<InstanceArgs> got;
  auto first = claim_single_instance(socket, {{"zindle-vellix"}, "/"}, [&](InstanceArgs a) {
    got.set_value(a);
    return true;
  });
  ASSERT_TRUE(first && !first->handed_off());
  fs::remove_all(dir);
  for (int i = 0; i < 60 && !fs::is_socket(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::is_socket(socket)) << "the socket was not made again";
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  InstanceArgs later{{"zindle-vellix", "b.md"}, "/home/u"};
  auto second = claim_single_instance(socket, later, [](InstanceArgs) { return true; });
  ASSERT_TRUE(second) << core::to_string(second.error());
  EXPECT_TRUE(second->handed_off()) << "a second instance runs beside the first";
  if (second->handed_off()) {
    EXPECT_EQ(got.get_future().get().args, later.args);
  }

  // Removed again and taken by another start before the first one looked: that
  // one stays the instance, and the first one's end leaves its socket alone.
  fs::remove_all(dir);
  auto third = claim_single_instance(socket, {{"c"}, "/"}, [](InstanceArgs) { return true; });
  ASSERT_TRUE(third && !third->handed_off());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  first->listener.reset();
  EXPECT_TRUE(fs::is_socket(socket));
  auto fourth = claim_single_instance(socket, {{"d"}, "/"}, [](InstanceArgs) { return true; });
  ASSERT_TRUE(fourth) << core::to_string(fourth.error());
  EXPECT_TRUE(fourth->handed_off());
}

// Something in the way of the socket or its lock that the claim may not
// remove (a folder): the start fails, naming the file, so the user can clear it.
TEST_F(SingleInstanceTest, AFolderInPlaceOfTheSocketOrTheLockIsNamedInTheFailure) {
  fs::path lock = socket;
  lock += ".lock";
  for (const fs::path& blocked : {socket, lock}) {
    fs::remove_all(dir);
    fs::create_directories(blocked);
    fs::permissions(dir, fs::perms::owner_all);
    auto claim = claim_single_instance(socket, {{"zindle-vellix"}, "/"}, [](InstanceArgs) { return true; });
    ASSERT_FALSE(claim) << blocked;
    EXPECT_NE(core::to_string(claim.error()).find(blocked.string()), std::string::npos)
        << core::to_string(claim.error());
  }
}

TEST_F(SingleInstanceTest, WhenTheRunningOneEndsTheNextStartRunsAgain) {
  {
    auto first = claim_single_instance(socket, {{"a"}, "/"}, [](InstanceArgs) { return true; });
    ASSERT_TRUE(first && !first->handed_off());
  }
  EXPECT_FALSE(fs::exists(socket));
  auto again = claim_single_instance(socket, {{"a"}, "/"}, [](InstanceArgs) { return true; });
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->handed_off());
}

// A start while the running one is on its way out: told "ending", it waits for
// that instance to end and runs itself, neither lost with it nor beside it.
TEST_F(SingleInstanceTest, AStartDuringTheRunningOnesEndRunsOnceThatOneEnded) {
  std::atomic<int> asked{0};
  auto first = claim_single_instance(socket, {{"a"}, "/"}, [&](InstanceArgs) {
    ++asked;
    return false;
  });
  ASSERT_TRUE(first && !first->handed_off());
  std::thread ending([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    first->listener.reset();
  });
  const auto start = std::chrono::steady_clock::now();
  auto later = claim_single_instance(socket, {{"a", "b.md"}, "/"}, [](InstanceArgs) { return true; });
  const auto took = std::chrono::steady_clock::now() - start;
  ending.join();
  ASSERT_TRUE(later) << core::to_string(later.error());
  EXPECT_FALSE(later->handed_off());
  EXPECT_GE(took, std::chrono::milliseconds(350));
  EXPECT_GE(asked.load(), 1);
  // The later one is now the running instance.
  auto third = claim_single_instance(socket, {{"a"}, "/"}, [](InstanceArgs) {
    ADD_FAILURE() << "not the running instance";
    return false;
  });
  ASSERT_TRUE(third) << core::to_string(third.error());
  EXPECT_TRUE(third->handed_off());
}

// An end that is called off (a quit whose save failed) takes the waiting start after all.
TEST_F(SingleInstanceTest, AStartWaitingOnAnEndThatWasCalledOffIsHandedOver) {
  std::atomic<int> asked{0};
  std::promise<InstanceArgs> got;
  auto first = claim_single_instance(socket, {{"a"}, "/"}, [&](InstanceArgs a) {
    if (++asked < 3) return false;
    got.set_value(a);
    return true;
  });
  ASSERT_TRUE(first && !first->handed_off());
  auto later = claim_single_instance(socket, {{"a", "b.md"}, "/"}, [](InstanceArgs) { return true; });
  ASSERT_TRUE(later) << core::to_string(later.error());
  EXPECT_TRUE(later->handed_off());
  EXPECT_EQ(got.get_future().get().args, (std::vector<std::string>{"a", "b.md"}));
}

}  // namespace
}  // namespace zv::platform
