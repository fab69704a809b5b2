/*
 * Turns shortcut texts into bindings and swaps the registered set for a new one, restoring the
 * earlier set on failure. A text is split at its plus signs, trimmed and normalized into modifier
 * bits and a lower-case key, and the key is then mapped to a key code. apply_shortcut_settings
 * parses and compares all three texts before it touches the facility, and writes DesktopState
 * last, so that table keeps describing the last successful run. global_shortcut_check uses the
 * same parsing and tests a shortcut by registering it briefly.
 */
#include "desktop/shell/shortcut_settings.h"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/text/ascii.h"

namespace zv::desktop::shell {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  // ASCII white space and the Unicode spaces that UTF-8 text may carry around a part.
  for (bool changed = true; changed;) {
    // One pass may uncover more: with U+3000, a space and then "ctrl", the first pass removes
    // U+3000 and the second removes the space. The loop ends after a pass that removes nothing.
    changed = false;
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1), changed = true;
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1), changed = true;
    for (std::string_view u : {"\u00a0", "\u3000", "\u2002", "\u2003", "\u2009", "\u200a", "\u202f", "\u205f"}) {
      if (s.starts_with(u)) s.remove_prefix(u.size()), changed = true;
      if (s.ends_with(u)) s.remove_suffix(u.size()), changed = true;
    }
  }
  return s;
}

std::optional<std::uint32_t> modifier_of(std::string_view word) {
  using namespace shortcut_modifier;
  std::string w = core::ascii_lower(word);
  // "cmdorctrl" means ctrl here, while plain "cmd" falls to the win bit below.
  if (w == "ctrl" || w == "control" || w == "cmdorctrl" || w == "commandorcontrol") return ctrl;
  if (w == "alt" || w == "option") return alt;
  if (w == "shift") return shift;
  if (w == "meta" || w == "super" || w == "cmd" || w == "command") return win;
  return std::nullopt;
}

constexpr std::array<std::string_view, 14> kNamedKeys = {"space",  "tab",     "enter",     "backspace", "delete",
                                                         "escape", "arrowup", "arrowdown", "arrowleft", "arrowright",
                                                         "home",   "end",     "pageup",    "pagedown"};

bool ascii_sign(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Expects a part that is not empty, which normalize_accelerator ensures by dropping empty ones.
// The size is in bytes, so a single non-ASCII character is longer than one and finds no match
// among the names.
std::optional<std::string> key_of(std::string_view part) {
  if (part.size() == 1) {
    char c = part[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (ascii_sign(c) && c != '+')) {
      return core::ascii_lower(part);
    }
    return std::nullopt;
  }
  if (part[0] == 'F' || part[0] == 'f') {
    std::string_view n = part.substr(1);
    if (n.starts_with('+')) n.remove_prefix(1);
    // At most eight digits keeps the value at 99999999 or less, which fits an int. Leading zeros
    // are accepted: "F05" gives 5 and becomes "f5", while "F13" is out of range.
    if (!n.empty() && n.size() <= 8 && n.find_first_not_of("0123456789") == std::string_view::npos) {
      int value = 0;
      for (char d : n) value = value * 10 + (d - '0');
      if (value >= 1 && value <= 12) return fmt::format("f{}", value);
    }
    // No named key starts with f, so giving up here hides none of them.
    return std::nullopt;
  }
  std::string name = core::ascii_lower(part);
  for (std::string_view k : kNamedKeys) {
    if (name == k) return name;
  }
  return std::nullopt;
}

// Covers fewer keys than key_of accepts. "ctrl+!" normalizes with the key "!", but that sign has
// no code here, so binding_of refuses the text.
std::optional<std::string> code_of(const std::string& key) {
  if (key.size() == 1) {
    char c = key[0];
    if (c >= 'a' && c <= 'z') return fmt::format("Key{}", static_cast<char>(c - 'a' + 'A'));
    if (c >= '0' && c <= '9') return fmt::format("Digit{}", c);
    static constexpr std::pair<char, std::string_view> signs[] = {
        {'\'', "Quote"},     {',', "Comma"},        {'-', "Minus"},    {'.', "Period"},
        {'/', "Slash"},      {';', "Semicolon"},    {'=', "Equal"},    {'[', "BracketLeft"},
        {'\\', "Backslash"}, {']', "BracketRight"}, {'`', "Backquote"}};
    for (const auto& [sign, code] : signs) {
      if (c == sign) return std::string(code);
    }
    return std::nullopt;
  }
  // The single letter f was handled above, so a leading f now means a function key: "f5" becomes
  // "F5".
  if (key[0] == 'f') return "F" + key.substr(1);
  static constexpr std::pair<std::string_view, std::string_view> names[] = {
      {"space", "Space"},         {"tab", "Tab"},
      {"enter", "Enter"},         {"backspace", "Backspace"},
      {"delete", "Delete"},       {"escape", "Escape"},
      {"arrowup", "ArrowUp"},     {"arrowdown", "ArrowDown"},
      {"arrowleft", "ArrowLeft"}, {"arrowright", "ArrowRight"},
      {"home", "Home"},           {"end", "End"},
      {"pageup", "PageUp"},       {"pagedown", "PageDown"}};
  for (const auto& [name, code] : names) {
    if (key == name) return std::string(code);
  }
  return std::nullopt;
}

std::optional<ShortcutBinding> binding_of(std::string_view text) {
  auto accelerator = normalize_accelerator(text);
  if (!accelerator) return std::nullopt;
  auto code = code_of(accelerator->key);
  if (!code) return std::nullopt;
  return ShortcutBinding{accelerator->modifiers, *code};
}

core::AppError duplicate(std::string message) { return core::new_app_error("duplicateShortcut", message); }

}  // namespace

// The last part is the key and those before it are modifiers, in whatever order. " Ctrl + Shift+N"
// gives the ctrl and shift bits with the key "n".
std::optional<Accelerator> normalize_accelerator(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t plus = text.find('+', start);
    std::string_view part =
        trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    // Empty parts vanish, so "ctrl++n" reads as "ctrl+n", while "ctrl++" leaves one part and is
    // refused below.
    if (!part.empty()) parts.push_back(part);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.size() < 2) return std::nullopt;
  Accelerator out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto bit = modifier_of(parts[i]);
    if (!bit) return std::nullopt;
    // Bits are merged, so a modifier named twice counts once.
    out.modifiers |= *bit;
  }
  using namespace shortcut_modifier;
  // Shift alone is not enough: "shift+a" is refused, "ctrl+shift+a" passes.
  if ((out.modifiers & (ctrl | alt | win)) == 0) return std::nullopt;
  auto key = key_of(parts.back());
  if (!key) return std::nullopt;
  out.key = std::move(*key);
  return out;
}

core::Result<ShortcutBinding> parse_shortcut(std::string_view field, std::string_view text) {
  if (auto binding = binding_of(text)) return *binding;
  core::AppError error =
      core::new_app_error("unsupportedShortcut", fmt::format("unsupported {} shortcut config: {}", field, text));
  // The detail names the settings field, so the caller can tell which of the three texts was
  // refused.
  return std::unexpected(core::app_error_with_detail(std::move(error), "field", field));
}

core::Status apply_shortcut_settings(ShortcutFacility& facility, DesktopState& state, const ShortcutTexts& texts,
                                     bool unregister_first) {
  ShortcutBindings next;
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"globalShortcut", &texts.global},
      {"toggleVisibilityShortcut", &texts.toggle_visibility},
      {"focusTilesShortcut", &texts.focus_tiles}};
  std::optional<ShortcutBinding>* slots[] = {&next.new_note, &next.toggle_visibility, &next.focus_tiles};
  for (std::size_t i = 0; i < 3; ++i) {
    // An empty text leaves its slot empty, which means that action has no shortcut; it is not an
    // error.
    if (fields[i].second->empty()) continue;
    auto binding = parse_shortcut(fields[i].first, *fields[i].second);
    if (!binding) return std::unexpected(binding.error());
    *slots[i] = std::move(*binding);
  }
  // The comparison works on parsed bindings, so "Ctrl+N" and "control+n" collide although their
  // texts differ. Empty slots are skipped, so two actions without a shortcut do not count as
  // duplicates.
  if (next.new_note && next.toggle_visibility && *next.new_note == *next.toggle_visibility) {
    return std::unexpected(duplicate("visibility toggle shortcut must differ from global shortcut"));
  }
  if (next.focus_tiles && next.new_note && *next.focus_tiles == *next.new_note) {
    return std::unexpected(duplicate("focus tiles shortcut must differ from globalShortcut"));
  }
  if (next.focus_tiles && next.toggle_visibility && *next.focus_tiles == *next.toggle_visibility) {
    return std::unexpected(duplicate("focus tiles shortcut must differ from toggleVisibilityShortcut"));
  }

  const ShortcutBindings previous = state.shortcuts();
  // Puts the last successful run back: the table's bindings return. What this
  // run holds goes when it replaces the stored settings (a save, which is then
  // refused); when it puts the stored settings back in force (start-up, the
  // end of a recording) the bindings taken before the refusal are the stored
  // ones and stay.
  auto roll_back = [&](const std::vector<ShortcutBinding>& taken) {
    if (unregister_first) {
      for (const ShortcutBinding& b : taken) (void)facility.unregister_binding(b);
    }
    for (const auto* b : {&previous.new_note, &previous.toggle_visibility, &previous.focus_tiles}) {
      // Bindings that stayed registered are passed over, so the roll-back fills just the gaps. Its
      // own failures are dropped in favour of the error that caused it.
      if (*b && !facility.is_registered(**b)) (void)facility.register_binding(**b);
    }
  };
  if (unregister_first) {
    if (auto st = facility.unregister_all(); !st) {
      // The release may have stopped halfway; nothing new is taken yet, so the roll-back only
      // registers the earlier bindings that are missing.
      roll_back({});
      return st;
    }
  }
  std::vector<ShortcutBinding> taken;
  for (const auto* b : {&next.new_note, &next.toggle_visibility, &next.focus_tiles}) {
    if (!*b) continue;
    if (facility.is_registered(**b) && !unregister_first) continue;  // held already (same binding as before)
    if (auto st = facility.register_binding(**b); !st) {
      roll_back(taken);
      return st;
    }
    // Bindings skipped above as already held stay out of this list, which names just what this run
    // registered.
    taken.push_back(**b);
  }
  // Bindings of the last run that this run no longer has are released.
  for (const auto* b : {&previous.new_note, &previous.toggle_visibility, &previous.focus_tiles}) {
    if (!*b) continue;
    // Compared against all three slots, because a binding may have moved: if the new-note chord
    // now belongs to the visibility toggle, releasing it would disable the toggle.
    bool kept = (next.new_note && *next.new_note == **b) ||
                (next.toggle_visibility && *next.toggle_visibility == **b) ||
                (next.focus_tiles && *next.focus_tiles == **b);
    if (!kept && facility.is_registered(**b)) (void)facility.unregister_binding(**b);
  }
  // Reached only when the new bindings are all held; an earlier return leaves the table as it was.
  state.set_shortcuts(std::move(next));
  return {};
}

json::Value global_shortcut_check(ShortcutFacility& facility, std::string_view shortcut) {
  auto answer = [](bool available, std::string_view type, std::string message) {
    json::Value v = json::Value::object();
    v.set("available", json::Value(available));
    v.set("conflictType", json::Value(std::string(type)));
    v.set("message", json::Value(std::move(message)));
    return v;
  };
  auto binding = binding_of(shortcut);
  if (!binding) return answer(false, "invalid", fmt::format("快捷键 {} 不受支持", shortcut));
  // Asked before the trial below, because the trial ends by unregistering and would release a
  // shortcut that is in use.
  if (facility.is_registered(*binding)) return answer(true, "current", fmt::format("快捷键 {} 当前正在使用", shortcut));
  // Whether another program holds the chord shows only by trying to register it.
  if (auto st = facility.register_binding(*binding); !st) {
    return answer(false, "registered",
                  fmt::format("快捷键 {} 注册失败，可能已被系统或其他应用占用：{}", shortcut, st.error().message));
  }
  if (auto st = facility.unregister_binding(*binding); !st) {
    // The registration itself worked, but the chord could not be given back, so it is reported as
    // not available.
    return answer(false, "unknown", fmt::format("检测完成，但释放临时快捷键失败：{}", st.error().message));
  }
  return answer(true, "none", fmt::format("快捷键 {} 未检测到冲突", shortcut));
}

}  // namespace zv::desktop::shell
