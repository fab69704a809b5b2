// Reads the one line a helper process prints when it is ready (a display
// number, a bus address), for the test sessions that start such helpers.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace zv::test_support {

// One line from `fd`, without its newline, read within `timeout` while `child`
// lives: what was read so far once the line ends, the pipe closes, the child
// exits or the time is up.
inline std::string read_child_line(int fd, pid_t child, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char c;
      if (read(fd, &c, 1) <= 0 || c == '\n') break;
      line += c;
      continue;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) break;
  }
  return line;
}

}  // namespace zv::test_support
