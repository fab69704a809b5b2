// A main-thread loop of queued work and one-shot timers, for backends whose
// main thread is not owned by a GUI toolkit (headless).
//
// run() executes work in the order posted, timers at their due time, until
// stop(); work still queued then is dropped, so blocked call()s return false.
// Thread-safe: every member but run() may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"

namespace zv::platform::headless {

class TaskLoop final : public MainThread {
 public:
  TaskLoop();
  ~TaskLoop() override;

  bool is_main_thread() const override;
  void post(std::function<void()> work) override;
  bool call(std::function<void()> work) override;
  TimerId post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void cancel_timer(TimerId id) override;

  // Runs on the calling thread, which becomes the main thread.
  void run();
  void stop();
  bool ended() const { return ended_; }

 private:
  using Clock = std::chrono::steady_clock;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::multimap<Clock::time_point, std::pair<TimerId, std::function<void()>>> timers_;
  TimerId next_timer_ = 1;
  bool stopping_ = false;
  std::atomic<bool> ended_{false};
  std::atomic<std::thread::id> owner_;
};

}  // namespace zv::platform::headless
