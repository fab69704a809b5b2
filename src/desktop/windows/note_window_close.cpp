/*
 * Holds back a note window's close until its page has answered a save request, then finishes it
 * from the answer's callback. Two marks per label in DesktopState steer this: one for a save under
 * way, one that lets a single close request pass. close_without_save sets the second, since its
 * own window.close() would otherwise be held again. store_window_text blocks a worker thread on
 * the same hand-off and closes nothing.
 */
#include "desktop/windows/note_window_close.h"

#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "desktop/desktop_state.h"
#include "desktop/shell/quit.h"
#include "desktop/windows/notepad_windows.h"

namespace zv::desktop::windows {

namespace {

// After the page saved (or did not answer in time): recycle a notepad in pad
// mode, close everything else.
void finish_close(platform::AppHandle& app, DesktopState& state, const std::string& label) {
  // Looked up again by label, since the window may have gone while its page was saving.
  auto window = app.windows().get(label);
  if (!window) return;
  if (label.starts_with("notepad-") && !state.is_tile_surface(label)) {
    if (auto st = recycle_notepad_window(app, label); !st) {
      std::fprintf(stderr, "failed to put notepad %s away: %s\n", label.c_str(), core::to_string(st.error()).c_str());
    }
    return;
  }
  if (auto st = close_without_save(app, *window); !st) {
    std::fprintf(stderr, "failed to close %s: %s\n", label.c_str(), core::to_string(st.error()).c_str());
  }
}

}  // namespace

bool is_note_window(std::string_view label) {
  if (label.starts_with("notepad-")) return true;
  return label.starts_with("tile-") && label != "tile-todo" && label != "tile-calendar";
}

bool hold_close_for_save(platform::AppHandle& app, platform::Window& window, const platform::WindowEvent& event) {
  const std::string label = window.label();
  if (!is_note_window(label)) return false;
  auto state = app.state<DesktopState>();
  auto hand_off = app.state<shell::EditorSaveHandOff>();
  if (!state || !hand_off || state->quitting()) return false;
  if (state->take_let_close(label)) return false;
  event.prevent_close();
  // The event is already prevented here, so a second request during the save is held too, without
  // starting a second save.
  if (!state->begin_close_save(label)) return true;  // already waiting for this page
  hand_off->save_window(app, label, [&app, state, label](std::optional<std::string> failure) {
    // Cleared on failure as well, so that the next close request asks the page again.
    state->end_close_save(label);
    if (failure) {
      std::fprintf(stderr, "kept %s open: %s\n", label.c_str(), failure->c_str());
      return;
    }
    finish_close(app, *state, label);
  });
  return true;
}

core::Status close_without_save(platform::AppHandle& app, platform::Window& window) {
  auto state = app.state<DesktopState>();
  if (state) state->let_close(window.label());
  auto st = window.close();
  // An undelivered close leaves the mark unused; taken back, it cannot let a later request skip
  // the save.
  if (!st && state) state->take_let_close(window.label());
  return st;
}

bool store_window_text(platform::AppHandle& app, const std::string& label) {
  platform::MainThread& main = app.main_thread();
  auto hand_off = app.state<shell::EditorSaveHandOff>();
  if (main.is_main_thread() || !hand_off || !is_note_window(label)) return true;
  // Shared with the callback, which may answer after the wait below has given up.
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> answered = answer->get_future();
  bool asked = false;
  const bool ran = main.call([&] {
    // A quit or the session's end asks every editing window, this one too, and waits for none of this.
    if (shell::application_ending(app) || !app.windows().get(label)) return;
    asked = true;
    hand_off->save_window(app, label,
                          [answer](std::optional<std::string> failure) { answer->set_value(std::move(failure)); });
  });
  // Waits only if save_window was called; otherwise nothing would fulfil the promise and the full
  // 10 seconds would pass.
  if (!ran || !asked || answered.wait_for(kStoreTextWait) != std::future_status::ready) return true;
  std::optional<std::string> failure = answered.get();
  if (failure) std::fprintf(stderr, "%s could not store its text: %s\n", label.c_str(), failure->c_str());
  return !failure;
}

}  // namespace zv::desktop::windows
