// Runs a benchmark's step in a forked child, so each timed run starts from a process of
// its own (its memory peak, caches and connections are its own), and hands the step's
// figures back through a pipe. A child that dies before answering gives `Result{}`.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <type_traits>

namespace zv::bench {

template <class Result, class Step>
Result in_child(Step&& step) {
  static_assert(std::is_trivially_copyable_v<Result>, "figures cross the pipe as bytes");
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    close(fds[0]);
    const Result figures = step();
    if (write(fds[1], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  Result figures{};
  if (read(fds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures = {};
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return figures;
}

}  // namespace zv::bench
