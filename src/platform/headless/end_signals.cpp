/*
 * Turns process signals into calls on an ordinary thread: the handler writes one byte to a pipe,
 * and a reader thread calls the callback for each byte read. The global write end links the two
 * and also marks the one active holder.
 */
#include "platform/headless/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zv::platform::headless {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> write_fd{-1};
struct sigaction earlier[std::size(kSignals)];

void on_end_signal(int) {
  const int saved = errno;
  // The interrupted code may be about to read errno, which write() can change.
  const int fd = write_fd.load();
  const char byte = 1;
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

EndSignals::EndSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  int expected = -1;
  if (!write_fd.compare_exchange_strong(expected, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  installed_ = true;
  read_fd_ = fds[0];
  reader_ = std::thread([this] {
    char byte = 0;
    for (;;) {
      const ssize_t n = ::read(read_fd_, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      if (on_signal_) on_signal_();
    }
  });
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &earlier[i]);
}

EndSignals::~EndSignals() {
  if (!installed_) return;
  // Handlers go back before the pipe closes. Closing the write end gives the reader end of file,
  // which ends its loop and lets join() return.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &earlier[i], nullptr);
  ::close(write_fd.exchange(-1));
  reader_.join();
  ::close(read_fd_);
}

}  // namespace zv::platform::headless
