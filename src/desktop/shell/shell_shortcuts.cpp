/*
 * Connects the platform's global shortcuts and key recorder to the application's settings, windows
 * and notes. Registration goes from the settings through apply_app_shortcuts to
 * apply_shortcut_settings, which keeps the active bindings in DesktopState; a press comes back
 * through handle_global_shortcut, which looks the chord up in that same table. Recording needs the
 * shortcuts released first, so begin_shortcut_recording unregisters them and
 * finish_shortcut_recording, or the recorder's own end, registers them again.
 */
#include "desktop/shell/shell_shortcuts.h"

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "config/settings_file.h"
#include "core/log.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/shell_state.h"
#include "desktop/tiles/tile_geometry.h"
#include "desktop/tiles/tile_layers.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/main_window.h"
#include "platform/key_recorder.h"
#include "services/notes/ops.h"

namespace zv::desktop::shell {

namespace {

platform::KeyChord chord_of(const ShortcutBinding& b) { return {b.modifiers, b.key}; }
ShortcutBinding binding_of(const platform::KeyChord& c) { return {c.modifiers, c.code}; }

core::AppError recording_error(const core::AppError& e) {
  // The original code and message survive only inside the new error's text; callers see one code
  // for each recording failure.
  return core::new_app_error("shortcutRecording", core::to_string(e));
}

// Starts `work` on a detached thread; a refused thread drops the press.
void run_detached(std::string_view what, std::function<void()> work) {
  try {
    // The std::thread constructor throws when the system cannot start a thread; uncaught, that
    // would leave the shortcut handler as an exception.
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& e) {
    core::log_line(fmt::format("failed to start the {} action: {}", what, e.what()));
  }
}

}  // namespace

core::Status PlatformShortcutFacility::register_binding(const ShortcutBinding& binding) {
  return shortcuts_.register_chord(chord_of(binding));
}
core::Status PlatformShortcutFacility::unregister_binding(const ShortcutBinding& binding) {
  return shortcuts_.unregister_chord(chord_of(binding));
}
core::Status PlatformShortcutFacility::unregister_all() { return shortcuts_.unregister_all(); }
bool PlatformShortcutFacility::is_registered(const ShortcutBinding& binding) {
  return shortcuts_.is_registered(chord_of(binding));
}

ShortcutTexts shortcut_texts(const config::AppConfig& cfg) {
  return {cfg.global_shortcut, cfg.toggle_visibility_shortcut, cfg.focus_tiles_shortcut};
}

core::Status apply_app_shortcuts(platform::AppHandle& app, const config::AppConfig& cfg, bool unregister_first) {
  auto shortcuts = app.state<platform::GlobalShortcuts>();
  auto state = app.state<DesktopState>();
  // A missing part counts as success, so callers such as finish_shortcut_recording need no check
  // of their own.
  if (!shortcuts || !state) return {};
  PlatformShortcutFacility facility(*shortcuts);
  return apply_shortcut_settings(facility, *state, shortcut_texts(cfg), unregister_first);
}

void register_startup_shortcuts(platform::AppHandle& app, const std::function<void(std::string_view)>& log) {
  auto shortcuts = app.state<platform::GlobalShortcuts>();
  if (!shortcuts) return;
  // The handler is set before the once-only test, so a repeated call renews the handler without
  // registering the shortcuts again.
  shortcuts->set_handler(
      [&app](const platform::KeyChord& chord, bool pressed) { handle_global_shortcut(app, chord, pressed); });
  // The flag goes up before the settings are read, so unreadable settings use up the one attempt
  // too. Without a ShellState nothing remembers the attempt and each call registers.
  if (auto shell = app.state<ShellState>(); shell && shell->shortcuts_registered.exchange(true)) return;
  auto cfg = config::config_get();
  if (!cfg) return;
  if (auto applied = apply_app_shortcuts(app, *cfg, false); !applied) {
    std::string message = "快捷键注册失败：" + core::to_string(applied.error());
    log(message);
    emit_startup_event(app, "shortcut-register-failed", json::Value(message));
  }
}

void emit_startup_event(platform::AppHandle& app, std::string_view event, json::Value payload) {
  // Emitting comes first because the next step moves the payload into the kept event.
  app.emit_all(event, payload);
  if (auto shell = app.state<ShellState>()) shell->keep_startup_event({std::string(event), std::move(payload)});
}

json::Value take_startup_events(platform::AppHandle& app) {
  json::Array out;
  if (auto shell = app.state<ShellState>()) {
    for (auto& e : shell->take_startup_events()) {
      json::Object o;
      o.push_back({"event", json::Value(e.event)});
      o.push_back({"payload", std::move(e.payload)});
      out.push_back(json::Value(std::move(o)));
    }
  }
  return json::Value(std::move(out));
}

void handle_global_shortcut(platform::AppHandle& app, const platform::KeyChord& chord, bool pressed) {
  if (!pressed) return;
  auto state = app.state<DesktopState>();
  // Without a DesktopState there is no table to match against, so the press falls back to a new
  // note.
  ShortcutAction action = state ? state->match_shortcut_action(binding_of(chord)) : ShortcutAction::new_note;
  switch (action) {
    case ShortcutAction::toggle_visibility:
      app.main_thread().post([&app] { windows::toggle_windows_visibility(app); });
      break;
    case ShortcutAction::focus_tiles:
      run_detached("focus tiles", [&app] { shortcut_focus_tiles_task(app); });
      break;
    case ShortcutAction::new_note:
      run_detached("new note", [&app] { shortcut_new_note_task(app); });
      break;
  }
}

core::Result<std::string> create_note_for_shortcut(platform::AppHandle& app) {
  auto paths = config::resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  auto note = services::create_note(*paths, services::SaveNoteRequest{"", "", "", std::nullopt});
  if (!note) return std::unexpected(note.error());
  app.emit_all("notes-changed", json::Value());
  return note->id;
}

void shortcut_new_note_task(platform::AppHandle& app) {
  // Presses take turns from the placement to the tile's window: each new tile
  // is placed knowing the ones before it, and the tiles open in press order.
  static std::mutex turns;
  // Held until the function returns, so the note's creation and the tile's opening are inside the
  // turn as well.
  std::lock_guard turn(turns);
  std::optional<WindowBounds> rect;
  auto cfg = config::config_get();
  // The test for a failed read must stand first: it keeps cfg from being dereferenced when it
  // holds an error.
  if (!cfg || cfg->open_at_cursor) {
    tiles::SurfaceSize size = tiles::surface_size_for(app, "tile-");
    if (auto cursor = app.windows().cursor_position()) {
      // The lookup can fail or find no monitor; both reach the placement as an empty optional, and
      // the rectangle is still computed from the cursor.
      auto monitor = app.windows().monitor_from_point(cursor->x, cursor->y);
      rect = tiles::rect_centered_at_cursor(*cursor, monitor ? *monitor : std::nullopt, {size.width, size.height});
    }
  }
  // rect is still empty here when opening at the cursor is off or the cursor's position is
  // unknown; the tile is opened all the same.
  auto id = create_note_for_shortcut(app);
  if (!id) {
    core::log_line("failed to create note from global shortcut: " + core::to_string(id.error()));
    return;
  }
  if (auto opened = tiles::open_note_tile(app, *id, rect, true); !opened) {
    core::log_line("failed to open note tile from global shortcut: " + core::to_string(opened.error()));
  }
}

void shortcut_focus_tiles_task(platform::AppHandle& app) { tiles::focus_open_surfaces(app); }

json::Value check_global_shortcut(platform::AppHandle& app, std::string_view shortcut) {
  // Takes the facility's place when the platform has none. Because is_registered answers false, a
  // readable shortcut goes on to the trial registration and is refused there, while an unreadable
  // one is still reported as invalid.
  class Refusing final : public ShortcutFacility {
   public:
    core::Status register_binding(const ShortcutBinding&) override {
      return std::unexpected(core::app_error_from_framework("global shortcuts are not available"));
    }
    core::Status unregister_binding(const ShortcutBinding&) override { return {}; }
    core::Status unregister_all() override { return {}; }
    bool is_registered(const ShortcutBinding&) override { return false; }
  };
  if (auto shortcuts = app.state<platform::GlobalShortcuts>()) {
    PlatformShortcutFacility facility(*shortcuts);
    return global_shortcut_check(facility, shortcut);
  }
  Refusing refusing;
  return global_shortcut_check(refusing, shortcut);
}

core::Status begin_shortcut_recording(platform::AppHandle& app, std::string_view label,
                                      std::chrono::milliseconds limit) {
  auto shortcuts = app.state<platform::GlobalShortcuts>();
  auto recorder = app.state<platform::KeyRecorder>();
  // Checked before anything is released, so a missing recorder leaves the shortcuts in force.
  if (!recorder) {
    return std::unexpected(recording_error(core::app_error_from_framework("key recording is not available")));
  }
  if (shortcuts) {
    if (auto released = shortcuts->unregister_all(); !released) {
      return std::unexpected(recording_error(released.error()));
    }
  }
  // label is only a view, and the callbacks can run after this call has returned, so they carry
  // their own copy of the text.
  std::string owner(label);
  auto on_key = [&app, owner](const platform::RecordedKey& key) {
    json::Value payload = json::Value::object();
    payload.push_member("key", json::Value(key.key));
    payload.push_member("ctrl", json::Value(key.ctrl));
    payload.push_member("alt", json::Value(key.alt));
    payload.push_member("shift", json::Value(key.shift));
    payload.push_member("meta", json::Value(key.meta));
    app.emit_to(owner, "shortcut-hook-key", payload);
  };
  // A recording that ends by itself is cancelled for its window as Escape
  // cancels it: the panel stops showing a recording whose keys the shortcuts
  // would take again.
  auto ended = [&app, on_key] {
    on_key(platform::RecordedKey{"Escape"});
    // finish_shortcut_recording also stops the recorder, so this path calls stop on a recording
    // that has already ended.
    if (auto st = finish_shortcut_recording(app); !st) {
      core::log_line("failed to re-register global shortcuts after recording: " + core::to_string(st.error()));
    }
  };
  if (auto started = recorder->start(label, limit, on_key, ended); !started) {
    // The shortcuts of the last registration go back.
    if (auto state = app.state<DesktopState>(); state && shortcuts) {
      // Read from the table rather than the settings: it still holds the last successful
      // registration, since the release above went straight to the platform and left the table
      // alone.
      ShortcutBindings table = state->shortcuts();
      for (const auto& b : {table.new_note, table.toggle_visibility, table.focus_tiles}) {
        // A refusal here is dropped, because the caller is to get the recorder's error, not this
        // one.
        if (b) (void)shortcuts->register_chord(chord_of(*b));
      }
    }
    return std::unexpected(recording_error(started.error()));
  }
  return {};
}

core::Status finish_shortcut_recording(platform::AppHandle& app) {
  // The recorder lets go before the settings are read, so a failed read ends the recording too,
  // though with the shortcuts still released.
  if (auto recorder = app.state<platform::KeyRecorder>()) recorder->stop();
  auto cfg = config::config_get();
  if (!cfg) return std::unexpected(recording_error(cfg.error()));
  // Passing false makes apply_shortcut_settings skip bindings already held and, if one is refused,
  // keep those registered before it.
  if (auto applied = apply_app_shortcuts(app, *cfg, false); !applied) {
    core::log_line("failed to re-register global shortcuts after recording: " + core::to_string(applied.error()));
  }
  return {};
}

}  // namespace zv::desktop::shell
