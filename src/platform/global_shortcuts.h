// System-wide keyboard shortcuts held by this application.
//
// A chord is a set of modifiers and one physical key named by its
// KeyboardEvent.code ("KeyA", "Digit1", "F5", "Space", "Comma", ...). The
// desktop backend grabs chords on the X root window (every Caps Lock and Num
// Lock variant), so they fire whichever window has the focus; registering a
// chord that another client holds fails. The headless backend keeps the
// registrations as records (no keyboard reaches it).
//
// The backend registers its implementation as application state
// (app.state<GlobalShortcuts>()). Every member may be called from any thread
// (the desktop backend runs the X requests on the main thread); the handler is
// called on the main thread for each press and release of a registered chord
// (a held key's repeats are no presses, and neither is a key already held
// when its chord is registered, until it is let go).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/app_error.h"

namespace zv::platform {

namespace key_modifier {
inline constexpr std::uint32_t ctrl = 1u << 0;
inline constexpr std::uint32_t alt = 1u << 1;
inline constexpr std::uint32_t shift = 1u << 2;
inline constexpr std::uint32_t super = 1u << 3;
}  // namespace key_modifier

struct KeyChord {
  std::uint32_t modifiers = 0;  // key_modifier bits
  std::string code;             // KeyboardEvent.code
  bool operator==(const KeyChord&) const = default;
};

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const KeyChord& chord, bool pressed)>;
  virtual ~GlobalShortcuts() = default;

  // Replaces the handler of every registered chord.
  virtual void set_handler(Handler handler) = 0;
  // Fails when the key has no key code here or another client holds the chord;
  // then nothing of it stays grabbed. Registering a held chord again succeeds.
  virtual core::Status register_chord(const KeyChord& chord) = 0;
  // Fails when the chord is not registered by this application.
  virtual core::Status unregister_chord(const KeyChord& chord) = 0;
  virtual core::Status unregister_all() = 0;
  virtual bool is_registered(const KeyChord& chord) = 0;
};

}  // namespace zv::platform
