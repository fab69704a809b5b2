// Helpers of the tests that drive a running loop from a thread of their own.
//
// run_with_driver runs a backend's loop for one test: `on_setup` on the loop when it starts
// (may be empty), then `driver` on a thread of its own; the loop ends when the
// driver returns (status 0), or after `timeout` with a test failure (status
// 3). Answers the loop's status once the driver's thread has ended. Call on
// the thread that created the backend.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/backend.h"

namespace zv::test_support {

inline int run_with_driver(platform::Backend& backend, const std::function<void(platform::AppHandle&)>& on_setup,
                           const std::function<void(platform::AppHandle&)>& driver,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  std::thread t;
  int status = backend.run([&](platform::AppHandle& app) -> core::Status {
    if (on_setup) on_setup(app);
    app.main_thread().post_after(timeout, [&app] {
      ADD_FAILURE() << "the test did not finish in time";
      app.exit(3);
    });
    t = std::thread([&app, driver] {
      driver(app);
      app.exit(0);
    });
    return {};
  });
  if (t.joinable()) t.join();
  return status;
}

// Polls `done` every 20 ms until it holds or the time is up; answers its last value.
template <class F>
bool wait_for(F done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace zv::test_support
