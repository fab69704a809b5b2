// One run of the application on the GTK backend for the desktop tests: the
// window-event handler of the real set-up, `manage` on the loop when it starts
// (the states the test needs), then `driver` on a thread of its own; the loop
// ends after it (run_with_driver).
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "desktop/windows/main_window.h"
#include "platform/backend.h"
#include "support/loop_driver.h"

namespace zv::test_support {

inline void run_gtk_desktop(const std::function<void(platform::AppHandle&)>& manage,
                            const std::function<void(platform::AppHandle&)>& driver) {
  platform::BackendOptions o;
  o.identifier = "com.corvanta.test";
  platform::AppHandle* running = nullptr;
  o.on_window_event = [&running](platform::Window& w, const platform::WindowEvent& e) {
    if (running) desktop::windows::on_window_event(*running, w, e);
  };
  auto backend = platform::create_gtk_backend(std::move(o));
  ASSERT_TRUE(backend) << core::to_string(backend.error());
  run_with_driver(
      **backend,
      [&](platform::AppHandle& app) {
        manage(app);
        running = &app;
      },
      driver);
}

}  // namespace zv::test_support
