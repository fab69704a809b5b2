// A disk that is full for this process while the holder lives: the process's
// file size limit (RLIMIT_FSIZE) is set to `bytes`, with SIGXFSZ ignored, so
// that a write past it fails with EFBIG as one on a full disk fails with
// ENOSPC, and needs no file system of its own. A file already longer than the
// limit cannot grow; one that shrinks, a rename and a removal still work.
// The old limit and handler come back when the holder ends ("space comes
// back"). The limit is the process's: one holder at a time, on a test's own
// thread, with no other thread of the test writing meanwhile.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace zv::test_support {

class WriteLimit {
 public:
  explicit WriteLimit(rlim_t bytes) {
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit limit{bytes, old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~WriteLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }
  WriteLimit(const WriteLimit&) = delete;
  WriteLimit& operator=(const WriteLimit&) = delete;

 private:
  rlimit old_{};
  void (*handler_)(int) = SIG_DFL;
};

// Runs `action` in a forked child whose first write past `bytes` kills it
// with SIGXFSZ (and no core file), the way a kill or a power cut takes a
// process mid-write; answers the child's wait status, -1 when it could not be
// started. The parent's limits and files are untouched.
inline int run_until_write_past(rlim_t bytes, const std::function<void()>& action) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
    action();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return status;
}

inline bool killed_by_write_limit(int status) {
  return status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

}  // namespace zv::test_support
