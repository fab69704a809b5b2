// The shared in-memory state of the desktop shell, held in application state.
//
// The desktop set-up registers one DesktopState (app.manage<DesktopState>) before
// any window, tray or shortcut exists; commands, the window-event handler and
// the shortcut handlers find it with app.state<DesktopState>(). When it is not
// registered yet, every desktop operation that needs it does nothing.
//
// Each list has its own lock, held only for the copy, replace or search it
// guards; no member calls out while holding one and none holds two. The
// quitting and windows-hidden flags are atomics. Beside the lists it keeps the
// folded-tile maps (capsule states, capsule generations, the bounds a tile had
// before folding), each behind its own lock. Every member is thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/window_bounds.h"
#include "services/todos/todo_records.h"

namespace zv::desktop {

// A bound global shortcut: the modifier bits and the key's name, compared
// member by member.
struct ShortcutBinding {
  std::uint32_t modifiers = 0;
  std::string key;
  bool operator==(const ShortcutBinding&) const = default;
};

enum class ShortcutAction { new_note = 0, toggle_visibility = 1, focus_tiles = 2 };

struct ShortcutBindings {
  std::optional<ShortcutBinding> new_note;
  std::optional<ShortcutBinding> toggle_visibility;
  std::optional<ShortcutBinding> focus_tiles;
};

enum class CapsuleSide { left, right };

// Where a folded tile lies: its side, the y it was anchored at and its rectangle.
struct CapsuleState {
  CapsuleSide side = CapsuleSide::right;
  std::int32_t anchor_y = 0;
  WindowBounds rect;
  bool operator==(const CapsuleState&) const = default;
};

class DesktopState {
 public:
  // ---- Reminder alerts ----
  std::vector<services::ReminderAlert> reminder_alerts() const;
  void set_reminder_alerts(std::vector<services::ReminderAlert> alerts);
  // Appends each incoming alert whose id is not listed yet, in order, under the
  // list's lock (two callers merging at once both keep theirs); returns the
  // merged list.
  std::vector<services::ReminderAlert> merge_reminder_alerts(const std::vector<services::ReminderAlert>& incoming);
  // Set when the open pop-up has been asked to close (its close waits on the
  // main loop), cleared when a new pop-up is made.
  void set_reminder_popup_closing(bool closing);
  bool reminder_popup_closing() const;

  // ---- Tile surfaces ----
  bool is_tile_surface(std::string_view label) const;
  // Removes the label and, when `is_tile`, appends it again: listed at most once.
  void mark_tile_surface(std::string_view label, bool is_tile);
  std::vector<std::string> tile_surfaces() const;

  // ---- Windows hidden by the visibility toggle ----
  // Replaces the list and sets the has-hidden flag before releasing the lock.
  void store_hidden_windows(std::vector<std::string> labels);
  // Clears the flag; when it was set, moves the whole list out.
  std::optional<std::vector<std::string>> take_hidden_windows();

  // ---- Shortcuts ----
  void set_shortcuts(ShortcutBindings bindings);
  ShortcutBindings shortcuts() const;
  // Visibility toggle, then new note, then focus tiles; no match is new note.
  ShortcutAction match_shortcut_action(const ShortcutBinding& pressed) const;

  // ---- Note tiles ----
  // The note id a note tile window shows (its label holds only the label-safe form).
  void remember_tile_note(std::string_view label, std::string_view note_id);
  std::optional<std::string> tile_note(std::string_view label) const;

  // ---- Closing notepads and note tiles ----
  // A close let through without asking the page to save first (it was asked
  // already, or its note is gone); the next close request of the label takes it.
  void let_close(std::string_view label);
  bool take_let_close(std::string_view label);
  // Marks a close that waits for the page's save; false when one waits already.
  bool begin_close_save(std::string_view label);
  void end_close_save(std::string_view label);

  // ---- Closed windows ----
  // Labels whose window was destroyed and has not been made again
  // (ensure_window takes a label out before it creates its window). A tile
  // record that a worker thread prepared while the window was open is not
  // written for such a label, so a write that loses the race with the
  // window's close never brings back the entry the close removed.
  void mark_window_closed(std::string_view label);
  void mark_window_opening(std::string_view label);
  bool is_window_closed(std::string_view label) const;

  // ---- Quitting ----
  bool quitting() const { return quitting_.load(); }
  void set_quitting() { quitting_.store(true); }

  // ---- Folded tiles ----
  std::optional<CapsuleState> capsule_state(std::string_view label) const;
  void record_capsule_state(std::string_view label, CapsuleState state);
  void forget_capsule_state(std::string_view label);
  // Drops the label's capsule state, generation and expanded bounds.
  void forget_capsule_runtime_state(std::string_view label);
  // The rects of every capsule of another label.
  std::vector<WindowBounds> other_capsule_rects(std::string_view label) const;
  std::vector<std::string> capsule_labels() const;
  // Increments the label's counter (a label without one gets 1); returns it.
  std::uint64_t bump_capsule_generation(std::string_view label);
  std::uint64_t current_capsule_generation(std::string_view label) const;
  // The bounds a tile had before it was folded. remember keeps an entry that
  // exists already unless `replace`; take removes it.
  void remember_expanded_bounds(std::string_view label, WindowBounds bounds, bool replace = false);
  std::optional<WindowBounds> expanded_bounds(std::string_view label) const;
  std::optional<WindowBounds> take_expanded_bounds(std::string_view label);

 private:
  mutable std::mutex hidden_mutex_;
  std::vector<std::string> hidden_window_labels_;
  std::atomic<bool> windows_hidden_{false};

  mutable std::mutex surfaces_mutex_;
  std::vector<std::string> tile_surface_labels_;

  mutable std::mutex alerts_mutex_;
  std::vector<services::ReminderAlert> reminder_alerts_;
  bool reminder_popup_closing_ = false;

  mutable std::mutex shortcuts_mutex_;
  ShortcutBindings shortcuts_;

  mutable std::mutex tile_notes_mutex_;
  std::map<std::string, std::string, std::less<>> tile_notes_;

  mutable std::mutex closed_mutex_;
  std::set<std::string, std::less<>> closed_windows_;

  std::atomic<bool> quitting_{false};

  mutable std::mutex closing_mutex_;
  std::set<std::string, std::less<>> let_close_;
  std::set<std::string, std::less<>> close_saves_;

  mutable std::mutex capsules_mutex_;
  std::map<std::string, CapsuleState, std::less<>> capsules_;
  mutable std::mutex generations_mutex_;
  std::map<std::string, std::uint64_t, std::less<>> generations_;
  mutable std::mutex expanded_mutex_;
  std::map<std::string, WindowBounds, std::less<>> expanded_;
};

}  // namespace zv::desktop
