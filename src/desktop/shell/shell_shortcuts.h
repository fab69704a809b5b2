// The global shortcuts of the running application: the facility over the
// platform's GlobalShortcuts, the handler of every press, the actions it
// starts (new note tile at the pointer, visibility toggle, focus tiles), the
// one registration at start-up, the check the settings panel runs and the
// recording of a new shortcut.
//
// The facility is app.state<platform::GlobalShortcuts>(); the recorder is
// app.state<platform::KeyRecorder>(). Registration, check and recording run
// on the main thread (commands and set-up), which keeps the facility's calls
// from overlapping. The handler runs on the main thread too; the new-note
// and focus actions each run on a short thread of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "core/app_error.h"
#include "core/json/json.h"
#include "desktop/shell/shortcut_settings.h"
#include "platform/app_handle.h"
#include "platform/global_shortcuts.h"

namespace zv::desktop::shell {

// ShortcutFacility over the platform's global shortcuts.
class PlatformShortcutFacility final : public ShortcutFacility {
 public:
  explicit PlatformShortcutFacility(platform::GlobalShortcuts& shortcuts) : shortcuts_(shortcuts) {}
  core::Status register_binding(const ShortcutBinding& binding) override;
  core::Status unregister_binding(const ShortcutBinding& binding) override;
  core::Status unregister_all() override;
  bool is_registered(const ShortcutBinding& binding) override;

 private:
  platform::GlobalShortcuts& shortcuts_;
};

ShortcutTexts shortcut_texts(const config::AppConfig& cfg);

// apply_shortcut_settings with the application's facility and desktop state;
// without either there is nothing to register and it succeeds.
core::Status apply_app_shortcuts(platform::AppHandle& app, const config::AppConfig& cfg, bool unregister_first);

// Installs handle_global_shortcut as the facility's handler and, the first
// time per desktop state, registers the shortcuts of the settings (unreadable
// settings skip it). A failure is written with `log` as "快捷键注册失败：" and
// the error, and emitted as shortcut-register-failed with that text.
void register_startup_shortcuts(platform::AppHandle& app, const std::function<void(std::string_view)>& log);

// A press of a registered chord: the visibility toggle (posted to the main
// thread), focus tiles or a new note (each on a thread of its own); releases
// do nothing; a chord that matches no binding makes a new note.
void handle_global_shortcut(platform::AppHandle& app, const platform::KeyChord& chord, bool pressed);

// Creates an empty note, emits notes-changed and answers its id.
core::Result<std::string> create_note_for_shortcut(platform::AppHandle& app);
// The new-note action: a note opened as a tile in editing mode, centred on
// the pointer when openAtCursor is on (or the settings cannot be read). The
// tasks of quick presses take turns, so each tile is placed below the ones
// before it and the tiles open in the order of the presses.
void shortcut_new_note_task(platform::AppHandle& app);
void shortcut_focus_tiles_task(platform::AppHandle& app);

// global_shortcut_check with the application's facility; without one every
// readable shortcut is "registered" as refused.
json::Value check_global_shortcut(platform::AppHandle& app, std::string_view shortcut);

// How long a recording may run before it ends by itself.
inline constexpr std::chrono::seconds kShortcutRecordingLimit{30};

// start_shortcut_recording for the window `label` (the calling window):
// unregisters every shortcut, then grabs the keyboard for that window, whose
// pages alone receive shortcut-hook-key {key, ctrl, alt, shift, meta} for
// each key press. A failure answers shortcutRecording with the shortcuts of
// the last registration put back. The recording ends by itself (time limit,
// window closed, focus lost, page reloaded); the shortcuts are then
// registered again from the settings, and the window gets the key Escape,
// which the panel takes as a cancel.
core::Status begin_shortcut_recording(platform::AppHandle& app, std::string_view label,
                                      std::chrono::milliseconds limit = kShortcutRecordingLimit);
// stop_shortcut_recording: ends a recording and registers the shortcuts of
// the settings again (failure to read them: shortcutRecording; failure to
// register: written to standard error, success).
core::Status finish_shortcut_recording(platform::AppHandle& app);

}  // namespace zv::desktop::shell
