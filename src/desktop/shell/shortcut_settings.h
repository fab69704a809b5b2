// The three global shortcut settings: reading a setting's text into a binding,
// the rules between the settings, their registration in the global-shortcut
// facility and the check the settings panel runs before it saves one.
//
// Texts are parts joined by "+", trimmed, empty parts dropped; all parts but
// the last are modifiers (ctrl/control/cmdorctrl/commandorcontrol, alt/option,
// shift, meta/super/cmd/command), at least one of Ctrl, Alt and Win; the last
// is the key: a letter, a digit, an ASCII sign, F1-F12 or a named key. A
// binding names the key by its KeyboardEvent.code ("KeyA", "Digit1", "F5",
// "Space", "Comma", ...); signs without a code cannot be bound.
//
// The facility is given by the caller (the platform's real one, or a fake in
// tests). apply_shortcut_settings either registers every configured binding
// and stores them in the DesktopState table, or fails and leaves the table,
// and the facility's registrations of it, as the last successful run left
// them. Any thread; calls on one facility must not overlap (the caller
// serialises them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json/json.h"
#include "desktop/desktop_state.h"

namespace zv::desktop::shell {

namespace shortcut_modifier {
inline constexpr std::uint32_t ctrl = 1u << 0;
inline constexpr std::uint32_t alt = 1u << 1;
inline constexpr std::uint32_t shift = 1u << 2;
inline constexpr std::uint32_t win = 1u << 3;
}  // namespace shortcut_modifier

// A shortcut text as read: its modifier bits and its key, lower-cased for
// names and letters ("a", "7", "f5", "space", "!").
struct Accelerator {
  std::uint32_t modifiers = 0;
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// The global-shortcut facility: registrations held by this application.
class ShortcutFacility {
 public:
  virtual ~ShortcutFacility() = default;
  virtual core::Status register_binding(const ShortcutBinding& binding) = 0;
  virtual core::Status unregister_binding(const ShortcutBinding& binding) = 0;
  virtual core::Status unregister_all() = 0;
  virtual bool is_registered(const ShortcutBinding& binding) = 0;
};

struct ShortcutTexts {
  std::string global;             // globalShortcut
  std::string toggle_visibility;  // toggleVisibilityShortcut
  std::string focus_tiles;        // focusTilesShortcut
};

std::optional<Accelerator> normalize_accelerator(std::string_view text);

// `field` is the setting's key name; an unreadable or unbindable text fails
// with unsupportedShortcut ("unsupported {field} shortcut config: {text}").
core::Result<ShortcutBinding> parse_shortcut(std::string_view field, std::string_view text);

// Reads all three texts and checks them against each other before anything is
// unregistered; with `unregister_first` every registration of the application
// goes first. A failed registration is rolled back: the bindings of the table
// (the last successful run) are registered again and the error is answered.
// With `unregister_first` (a save of new settings) what this run registered is
// released; without it (the stored settings put back in force at start-up or
// after a recording) the bindings registered before the refusal stay.
core::Status apply_shortcut_settings(ShortcutFacility& facility, DesktopState& state, const ShortcutTexts& texts,
                                     bool unregister_first);

// {"available", "conflictType", "message"} for the settings panel; never fails.
json::Value global_shortcut_check(ShortcutFacility& facility, std::string_view shortcut);

}  // namespace zv::desktop::shell
