// An application handle for tests: records every emitted event and owns an
// asset scope and a small runtime (made on first use); the other services end
// the test (no test here reaches them).
// Emits may come from any thread.
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "platform/app_handle.h"
#include "platform/runtime.h"

namespace zv::test_support {

class RecordingApp : public platform::AppHandle {
 public:
  struct Event {
    std::string target;  // empty: every window
    std::string name;
    std::string payload;  // compact JSON
    bool operator==(const Event&) const = default;
  };

  void emit_all(std::string_view event, const json::Value& payload) override {
    std::lock_guard guard(mutex_);
    events_.push_back(Event{"", std::string(event), json::to_string(payload)});
  }
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override {
    std::lock_guard guard(mutex_);
    events_.push_back(Event{std::string(label), std::string(event), json::to_string(payload)});
  }
  void exit(int) override { std::abort(); }
  platform::MainThread& main_thread() override { std::abort(); }
  platform::Runtime& runtime() override {
    std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<platform::Runtime>(1, 2); });
    return *runtime_;
  }
  platform::Windows& windows() override { std::abort(); }
  platform::AssetScope& asset_scope() override { return scope; }
  platform::Clipboard& clipboard() override { std::abort(); }
  platform::Dialogs& dialogs() override { std::abort(); }
  platform::Notifier& notifier() override { std::abort(); }
  platform::Opener& opener() override { std::abort(); }

  std::vector<Event> events() const {
    std::lock_guard guard(mutex_);
    return events_;
  }
  // "name payload" per event, in order.
  std::vector<std::string> event_lines() const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> out;
    for (const Event& e : events_) out.push_back(e.name + " " + e.payload);
    return out;
  }
  void clear_events() {
    std::lock_guard guard(mutex_);
    events_.clear();
  }

  platform::AssetScope scope;

 private:
  std::once_flag runtime_once_;
  std::unique_ptr<platform::Runtime> runtime_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace zv::test_support
