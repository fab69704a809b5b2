// A desktop on the headless backend: its loop on a thread of its own (the
// main thread), the desktop state and the notepad pool registered, every window event going to the
// desktop's handler, and the data and configuration folders in a temporary
// folder of the test (ZINDLE_VELLIX_DATA_DIR / ZINDLE_VELLIX_CONFIG_DIR).
// start() may be called again after stop() to play a restart.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "config/app_paths.h"
#include "config/settings_file.h"
#include "core/atomic_file.h"
#include "desktop/desktop_state.h"
#include "desktop/tiles/layer_log.h"
#include "desktop/windows/main_window.h"
#include "desktop/windows/notepad_windows.h"
#include "platform/headless/backend.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::test_support {

class DesktopFixture : public ::testing::Test {
 protected:
  DesktopFixture() : tmp("desktop") {
    env.set("ZINDLE_VELLIX_DATA_DIR", (tmp.path() / "data").string());
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (tmp.path() / "config").string());
    env.set("XDG_RUNTIME_DIR", (tmp.path() / "run").string());
  }
  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  void start() {
    platform::BackendOptions o;
    o.identifier = "test";
    o.on_window_event = [this](platform::Window& w, const platform::WindowEvent& e) {
      desktop::windows::on_window_event(backend->app(), w, e);
    };
    backend = std::make_unique<platform::headless::HeadlessBackend>(std::move(o), false);
    std::promise<void> started;
    auto ready = started.get_future();
    exit_status = std::async(std::launch::async, [this, &started] {
      return backend->run([&started](platform::AppHandle& app) -> core::Status {
        app.manage<desktop::DesktopState>(std::make_shared<desktop::DesktopState>());
        app.manage<desktop::windows::NotepadPool>(std::make_shared<desktop::windows::NotepadPool>());
        started.set_value();
        return {};
      });
    });
    ready.wait();
  }
  // Ends the loop (unless the application ended it) and answers its status.
  int stop() {
    if (!backend) return -1;
    if (exit_status.wait_for(std::chrono::seconds(0)) != std::future_status::ready) backend->app().exit(0);
    int status = exit_status.get();
    backend.reset();
    return status;
  }
  platform::AppHandle& app() { return backend->app(); }
  // Waits until everything posted so far (and what that posted) has run.
  void drain() {
    for (int i = 0; i < 4; ++i) app().main_thread().call([] {});
  }
  // Waits until the reveal of a new window has nudged it one pixel wider and
  // back, or has ended for a window folded meanwhile (after which nothing but
  // the test changes its size).
  void wait_revealed(std::string_view label) {
    auto nudged_back = [&] {
      auto r = record(label);
      if (!r) return false;
      std::vector<std::pair<unsigned, unsigned>> sizes;
      for (const std::string& c : r->calls) {
        unsigned w = 0, h = 0;
        if (std::sscanf(c.c_str(), "set_size %ux%u", &w, &h) == 2) sizes.emplace_back(w, h);
      }
      for (std::size_t i = 1; i < sizes.size(); ++i) {
        if (sizes[i - 1].first == sizes[i].first + 1 && sizes[i - 1].second == sizes[i].second) return true;
      }
      return false;
    };
    // A window folded into a capsule meanwhile gets no nudge: its reveal has
    // ended once its line is in the layer log.
    auto folded_and_logged = [&] {
      auto state = app().state<desktop::DesktopState>();
      if (!state || !state->capsule_state(label)) return false;
      auto path = desktop::tiles::layer_log_path();
      auto text = path ? core::read_file(*path) : core::Result<std::string>(std::string());
      return text && text->find(fmt::format("present_new_window label={} ", label)) != std::string::npos;
    };
    auto done = [&] { return nudged_back() || folded_and_logged(); };
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(done()) << label << " was not revealed";
    drain();
  }
  void change_settings(const std::function<void(config::AppConfig&)>& change) {
    auto paths = config::resolve_data_dir();
    ASSERT_TRUE(paths);
    config::AppConfig cfg = config::load_app_config(*paths).value_or(config::AppConfig{});
    change(cfg);
    ASSERT_TRUE(config::save_app_config(*paths, cfg));
  }
  std::filesystem::path data_dir() const { return tmp.path() / "data"; }
  std::optional<platform::headless::WindowRecord> record(std::string_view label) { return backend->record(label); }

  TempDir tmp;
  ScopedEnv env;
  std::unique_ptr<platform::headless::HeadlessBackend> backend;
  std::future<int> exit_status;
};

}  // namespace zv::test_support
