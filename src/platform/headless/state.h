// The headless backend's shared state: the open windows' records and the
// backend's own (loop, monitors, cursor, shell records), used by the window
// handles (window.h), the shell services (shell.h) and the
// loop (backend.cpp). Each WinState's mutex guards its record; the
// Impl's mutex guards the Impl's own fields.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/backend.h"
#include "platform/headless/loopback_gate.h"
#include "platform/headless/loopback_server.h"
#include "platform/headless/task_loop.h"

namespace zv::platform::headless {

inline core::AppError framework_error(std::string_view text) { return core::app_error_from_framework(text); }

// The one monitor a backend has until a test sets others.
Monitor default_monitor();
bool contains(const Monitor& m, double x, double y);

struct WinState {
  std::string label;
  std::mutex mutex;
  WindowRecord rec;
};

class HeadlessWindow;

struct HeadlessBackend::Impl : std::enable_shared_from_this<HeadlessBackend::Impl> {
  class App;

  BackendOptions options;
  bool serve;
  TaskLoop loop;
  Runtime runtime;
  AssetScope scope;
  LoopbackGate gate;
  std::unique_ptr<LoopbackServer> server;
  std::unique_ptr<App> app;
  std::atomic<int> exit_status{0};

  mutable std::mutex mutex;                        // guards everything below
  std::vector<std::shared_ptr<WinState>> windows;  // open, in creation order
  std::vector<Monitor> monitors{default_monitor()};
  CursorPosition cursor;
  std::vector<EmittedEvent> emitted;
  std::optional<std::string> clipboard;
  std::vector<std::string> shell_calls;
  std::optional<std::vector<std::string>> open_answer;
  std::optional<std::string> save_answer;
  bool message_answer = false;
  std::map<std::string, std::string, std::less<>> urls;

  Impl(BackendOptions o, bool s);

  std::shared_ptr<WinState> find(std::string_view label) const {
    std::lock_guard lock(mutex);
    for (const auto& w : windows) {
      if (w->label == label) return w;
    }
    return nullptr;
  }

  Monitor monitor_at(double x, double y) const {
    std::lock_guard lock(mutex);
    for (const Monitor& m : monitors) {
      if (contains(m, x, y)) return m;
    }
    return monitors.front();
  }

  void deliver(const std::shared_ptr<WinState>& st, WindowEvent ev);
  void deliver_close_request(const std::shared_ptr<WinState>& st);
  void remove(const std::shared_ptr<WinState>& st);
  core::Result<std::shared_ptr<Window>> create(const WindowSpec& spec);
  void announce(std::string_view label, const std::string& url);
  void emit(std::string target, std::string_view event, const json::Value& payload);
};

}  // namespace zv::platform::headless
