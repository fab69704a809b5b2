// SIGTERM, SIGINT and SIGHUP for a loop that GLib does not run (headless):
// while an EndSignals lives, each of them calls `on_signal` on a thread of its
// own (the handler only writes a byte to a pipe) instead of ending the
// process; the earlier handlers come back when it ends. One holder at a time
// per process: a second one, made while the first lives, handles nothing.
#pragma once

#include <functional>
#include <thread>

namespace zv::platform::headless {

class EndSignals {
 public:
  explicit EndSignals(std::function<void()> on_signal);
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  std::function<void()> on_signal_;
  bool installed_ = false;
  int read_fd_ = -1;
  std::thread reader_;
};

}  // namespace zv::platform::headless
