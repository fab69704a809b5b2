// The main thread: the one thread that runs the event loop, every window
// operation and every framework callback (window events, scheme requests,
// synchronous commands).
//
// post() queues work for the loop and returns at once; call() runs work there
// and waits for it (run at once when already on the main thread). Timers run
// their callback once on the main thread after the delay unless cancelled.
// Every member may be called from any thread. Work posted after the loop has
// ended is dropped; call() then returns false without running it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace zv::platform {

using TimerId = std::uint64_t;

class MainThread {
 public:
  virtual ~MainThread() = default;

  virtual bool is_main_thread() const = 0;
  virtual void post(std::function<void()> work) = 0;
  // Runs work on the main thread and waits until it has run. Returns false
  // when the loop has ended and the work did not run.
  virtual bool call(std::function<void()> work) = 0;
  virtual TimerId post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // Cancelling a timer that has fired or been cancelled does nothing.
  virtual void cancel_timer(TimerId id) = 0;
};

}  // namespace zv::platform
