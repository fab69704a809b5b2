// Recording one key combination for the settings panel: while a recording
// runs, every key press of the desktop session goes to the recording window's
// callback and to no other window or program (a keyboard grab on that window).
//
// Modifier keys alone are passed on and report nothing; every other key press
// is reported once (each auto-repeat again) with the modifiers held, named as
// the settings panel names keys: "A".."Z", "0".."9", "F1".."F12", "Space",
// "Tab", "Enter", "Backspace", "Delete", "Escape", "Insert", "ArrowUp",
// "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown",
// "Numpad0".."Numpad9", "NumpadMultiply", "NumpadAdd", "NumpadSubtract",
// "NumpadDecimal", "NumpadDivide" and the signs ; = , - . / ` [ \ ] '. A key
// whose symbol in the active layout has no name takes the name of its symbol
// in another layout of the keymap (the key of H is "H" under a Russian
// layout). Keys without a name are swallowed and report nothing.
//
// A recording ends by stop(), by starting another one, when its time limit
// passes, and when its window closes, loses the focus or loads another page;
// `ended` is called (main thread) when it ends other than by stop() or start().
// The backend registers its implementation as application state
// (app.state<KeyRecorder>()). Members may be called from any thread; the
// callbacks run on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace zv::platform {

struct RecordedKey {
  std::string key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
  bool operator==(const RecordedKey&) const = default;
};

class KeyRecorder {
 public:
  virtual ~KeyRecorder() = default;

  // Fails (and records nothing) when the window is not open or the keyboard
  // cannot be grabbed for it; a recording that ran before has ended then too.
  virtual core::Status start(std::string_view label, std::chrono::milliseconds limit,
                             std::function<void(const RecordedKey&)> on_key, std::function<void()> ended) = 0;
  // Ends the recording, if one runs. Never fails.
  virtual void stop() = 0;
  // The label of the window that records now.
  virtual std::optional<std::string> recording_label() = 0;
};

}  // namespace zv::platform
