// The desktop shell's own flags, held in application state beside the
// DesktopState (app.manage<ShellState>, registered by the desktop set-up):
// whether the start-up registration of the shortcuts ran, whether a quit is
// under way (waiting for the open editors to save), whether the session's end
// is, the count of tile layout changes whose record is not yet written (the
// newest one writes it), and the events emitted while no page could hear
// them. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "platform/app_handle.h"

namespace zv::desktop::shell {

struct StartupEvent {
  std::string event;
  json::Value payload;
};

struct ShellState {
  std::atomic<bool> shortcuts_registered{false};
  std::atomic<bool> quit_in_progress{false};
  std::atomic<bool> session_ending{false};
  std::atomic<std::uint64_t> layout_changes{0};

  // Events of the start-up, emitted before the main page has its bridge: kept
  // until the main page takes them (once) with take_startup_events.
  void keep_startup_event(StartupEvent e) {
    std::lock_guard lock(startup_events_mutex_);
    startup_events_.push_back(std::move(e));
  }
  // Taking them marks the main page as listening, until main_page_gone (its
  // window is to be made anew).
  std::vector<StartupEvent> take_startup_events() {
    std::lock_guard lock(startup_events_mutex_);
    main_page_listening_ = true;
    return std::exchange(startup_events_, {});
  }
  void main_page_gone() {
    std::lock_guard lock(startup_events_mutex_);
    main_page_listening_ = false;
  }
  // Keeps the event for a main page that does not listen yet and answers
  // true; false when it listens (the caller emits the event instead).
  bool keep_until_main_page_listens(StartupEvent e) {
    std::lock_guard lock(startup_events_mutex_);
    if (main_page_listening_) return false;
    startup_events_.push_back(std::move(e));
    return true;
  }

 private:
  std::mutex startup_events_mutex_;
  std::vector<StartupEvent> startup_events_;
  bool main_page_listening_ = false;
};

// Emits the event to every window and keeps it for the main page, which
// takes it once its listeners are there (without a ShellState it is only emitted).
void emit_startup_event(platform::AppHandle& app, std::string_view event, json::Value payload);
// The kept events in the order they were emitted, as [{"event", "payload"}],
// emptied by the call.
json::Value take_startup_events(platform::AppHandle& app);

}  // namespace zv::desktop::shell
