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

#include <csignal>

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

}  // namespace zv::test_support
