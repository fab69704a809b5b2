// Connections to the running instance that send nothing (another program of
// the same user, a start that hangs) must not hold up a real hand-off.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

int connect_idle(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstanceIdleTest, IdleConnectionsDoNotHoldUpAHandOff) {
  test_support::TempDir tmp{"inst-idle"};
  const fs::path socket = tmp.path() / "instance" / "app.sock";
  std::promise<InstanceArgs> got;
  auto first = claim_single_instance(socket, {{"zindle-vellix"}, "/"}, [&](InstanceArgs a) {
    got.set_value(a);
    return true;
  });
  ASSERT_TRUE(first && !first->handed_off());

  std::vector<int> idle;
  for (int i = 0; i < 2; ++i) {
    idle.push_back(connect_idle(socket));
    ASSERT_GE(idle.back(), 0);
  }
  // Accepted before the real start comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  InstanceArgs later{{"zindle-vellix", "a.md"}, "/home/u"};
  const auto start = std::chrono::steady_clock::now();
  auto second = claim_single_instance(socket, later, [](InstanceArgs) {
    ADD_FAILURE() << "not the running instance";
    return false;
  });
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(second) << core::to_string(second.error());
  EXPECT_TRUE(second->handed_off());
  // Well under the time an idle connection is given to send its arguments.
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_EQ(got.get_future().get().args, later.args);
  for (int fd : idle) ::close(fd);
}

}  // namespace
}  // namespace zv::platform
