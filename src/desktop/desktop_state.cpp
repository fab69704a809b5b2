/*
 * Keeps the desktop's shared records, most of them keyed by window label, behind one mutex per
 * group. Getters return copies, so a caller can use the result without a lock, but it may be out
 * of date by then. Where a decision depends on the current contents, the test and the change
 * happen in one call under one lock; splitting them into a read and a later write would let
 * another thread in between.
 */
#include "desktop/desktop_state.h"

#include <algorithm>

namespace zv::desktop {

std::vector<services::ReminderAlert> DesktopState::reminder_alerts() const {
  std::lock_guard lock(alerts_mutex_);
  return reminder_alerts_;
}

void DesktopState::set_reminder_alerts(std::vector<services::ReminderAlert> alerts) {
  std::lock_guard lock(alerts_mutex_);
  reminder_alerts_ = std::move(alerts);
}

std::vector<services::ReminderAlert> DesktopState::merge_reminder_alerts(
    const std::vector<services::ReminderAlert>& incoming) {
  std::lock_guard lock(alerts_mutex_);
  for (const auto& alert : incoming) {
    // The search also covers alerts appended earlier in this loop, so a repeated incoming id is
    // added once: listed {a} with incoming {a, b, b} gives {a, b}. An alert already listed keeps
    // its old contents, even if the incoming one differs.
    bool listed = std::any_of(reminder_alerts_.begin(), reminder_alerts_.end(),
                              [&](const services::ReminderAlert& a) { return a.id == alert.id; });
    if (!listed) reminder_alerts_.push_back(alert);
  }
  return reminder_alerts_;
}

void DesktopState::set_reminder_popup_closing(bool closing) {
  std::lock_guard lock(alerts_mutex_);
  reminder_popup_closing_ = closing;
}

bool DesktopState::reminder_popup_closing() const {
  std::lock_guard lock(alerts_mutex_);
  return reminder_popup_closing_;
}

bool DesktopState::is_tile_surface(std::string_view label) const {
  std::lock_guard lock(surfaces_mutex_);
  return std::find(tile_surface_labels_.begin(), tile_surface_labels_.end(), label) != tile_surface_labels_.end();
}

void DesktopState::mark_tile_surface(std::string_view label, bool is_tile) {
  std::lock_guard lock(surfaces_mutex_);
  // Erasing first keeps the label unique and moves a label that is marked again to the end of the
  // list.
  std::erase(tile_surface_labels_, label);
  if (is_tile) tile_surface_labels_.emplace_back(label);
}

std::vector<std::string> DesktopState::tile_surfaces() const {
  std::lock_guard lock(surfaces_mutex_);
  return tile_surface_labels_;
}

void DesktopState::store_hidden_windows(std::vector<std::string> labels) {
  std::lock_guard lock(hidden_mutex_);
  hidden_window_labels_ = std::move(labels);
  // The flag is raised after the list is in place and while the lock is held, so a taker that sees
  // it waits for the lock and then finds the labels.
  windows_hidden_.store(true);
}

std::optional<std::vector<std::string>> DesktopState::take_hidden_windows() {
  // The exchange lets one of several simultaneous callers through; the others get nullopt. The
  // flag, not the list, tells whether anything was stored, so a stored empty list comes back as an
  // empty list rather than nullopt.
  if (!windows_hidden_.exchange(false)) return std::nullopt;
  std::lock_guard lock(hidden_mutex_);
  return std::exchange(hidden_window_labels_, {});
}

void DesktopState::set_shortcuts(ShortcutBindings bindings) {
  std::lock_guard lock(shortcuts_mutex_);
  shortcuts_ = std::move(bindings);
}

ShortcutBindings DesktopState::shortcuts() const {
  std::lock_guard lock(shortcuts_mutex_);
  return shortcuts_;
}

ShortcutAction DesktopState::match_shortcut_action(const ShortcutBinding& pressed) const {
  std::lock_guard lock(shortcuts_mutex_);
  // The order of the tests matters when two actions share one binding: the visibility toggle wins
  // over the other two. Unset bindings are skipped.
  if (shortcuts_.toggle_visibility && *shortcuts_.toggle_visibility == pressed)
    return ShortcutAction::toggle_visibility;
  if (shortcuts_.new_note && *shortcuts_.new_note == pressed) return ShortcutAction::new_note;
  if (shortcuts_.focus_tiles && *shortcuts_.focus_tiles == pressed) return ShortcutAction::focus_tiles;
  return ShortcutAction::new_note;
}

void DesktopState::remember_tile_note(std::string_view label, std::string_view note_id) {
  std::lock_guard lock(tile_notes_mutex_);
  // A label has one note at a time; remembering another replaces the earlier id.
  tile_notes_.insert_or_assign(std::string(label), std::string(note_id));
}

std::optional<std::string> DesktopState::tile_note(std::string_view label) const {
  std::lock_guard lock(tile_notes_mutex_);
  // The map's std::less<> comparator lets a string_view be looked up without building a
  // std::string. The other label maps and sets do the same.
  auto it = tile_notes_.find(label);
  if (it == tile_notes_.end()) return std::nullopt;
  return it->second;
}

std::optional<CapsuleState> DesktopState::capsule_state(std::string_view label) const {
  std::lock_guard lock(capsules_mutex_);
  auto it = capsules_.find(label);
  if (it == capsules_.end()) return std::nullopt;
  return it->second;
}

void DesktopState::record_capsule_state(std::string_view label, CapsuleState state) {
  std::lock_guard lock(capsules_mutex_);
  capsules_.insert_or_assign(std::string(label), state);
}

void DesktopState::forget_capsule_state(std::string_view label) {
  std::lock_guard lock(capsules_mutex_);
  // Erases through the iterator already found; an unknown label is simply ignored.
  if (auto it = capsules_.find(label); it != capsules_.end()) capsules_.erase(it);
}

// The three locks are taken one after another, not together, so another thread may briefly see a
// label that is only partly cleared. The generation counter goes too: the label then reads as 0
// and its next bump returns 1, so numbers from before this call cannot be ordered against later
// ones.
void DesktopState::forget_capsule_runtime_state(std::string_view label) {
  {
    std::lock_guard lock(capsules_mutex_);
    if (auto it = capsules_.find(label); it != capsules_.end()) capsules_.erase(it);
  }
  {
    std::lock_guard lock(generations_mutex_);
    if (auto it = generations_.find(label); it != generations_.end()) generations_.erase(it);
  }
  std::lock_guard lock(expanded_mutex_);
  if (auto it = expanded_.find(label); it != expanded_.end()) expanded_.erase(it);
}

std::vector<WindowBounds> DesktopState::other_capsule_rects(std::string_view label) const {
  std::lock_guard lock(capsules_mutex_);
  std::vector<WindowBounds> out;
  for (const auto& [l, s] : capsules_) {
    // The label's own rectangle is left out; the others come in label order, since the map is
    // sorted.
    if (l != label) out.push_back(s.rect);
  }
  return out;
}

std::vector<std::string> DesktopState::capsule_labels() const {
  std::lock_guard lock(capsules_mutex_);
  std::vector<std::string> out;
  for (const auto& [l, s] : capsules_) out.push_back(l);
  return out;
}

std::uint64_t DesktopState::bump_capsule_generation(std::string_view label) {
  std::lock_guard lock(generations_mutex_);
  auto it = generations_.find(label);
  // Starting at 0 makes the increment below return 1 on the first call and 2 on the second.
  if (it == generations_.end()) it = generations_.emplace(std::string(label), 0).first;
  return ++it->second;
}

std::uint64_t DesktopState::current_capsule_generation(std::string_view label) const {
  std::lock_guard lock(generations_mutex_);
  auto it = generations_.find(label);
  // Reading a missing counter does not create it, and gives 0, a number lower than the first bump
  // returns.
  return it == generations_.end() ? 0 : it->second;
}

void DesktopState::remember_expanded_bounds(std::string_view label, WindowBounds bounds, bool replace) {
  std::lock_guard lock(expanded_mutex_);
  auto it = expanded_.find(label);
  // Without replace the first bounds stay: remembering A and then B leaves A, until the entry is
  // taken or forgotten.
  if (it == expanded_.end()) {
    expanded_.emplace(std::string(label), bounds);
  } else if (replace) {
    it->second = bounds;
  }
}

std::optional<WindowBounds> DesktopState::expanded_bounds(std::string_view label) const {
  std::lock_guard lock(expanded_mutex_);
  auto it = expanded_.find(label);
  if (it == expanded_.end()) return std::nullopt;
  return it->second;
}

std::optional<WindowBounds> DesktopState::take_expanded_bounds(std::string_view label) {
  std::lock_guard lock(expanded_mutex_);
  auto it = expanded_.find(label);
  if (it == expanded_.end()) return std::nullopt;
  // Copied out before the erase, which invalidates the iterator.
  WindowBounds b = it->second;
  expanded_.erase(it);
  return b;
}

void DesktopState::mark_window_closed(std::string_view label) {
  std::lock_guard lock(closed_mutex_);
  // A set, so closing the same label twice leaves one entry, and a single mark_window_opening
  // clears it.
  closed_windows_.emplace(label);
}

void DesktopState::mark_window_opening(std::string_view label) {
  std::lock_guard lock(closed_mutex_);
  if (auto it = closed_windows_.find(label); it != closed_windows_.end()) closed_windows_.erase(it);
}

bool DesktopState::is_window_closed(std::string_view label) const {
  std::lock_guard lock(closed_mutex_);
  return closed_windows_.contains(label);
}

void DesktopState::let_close(std::string_view label) {
  std::lock_guard lock(closing_mutex_);
  let_close_.emplace(label);
}

// Uses up the permission it finds. Permissions do not add up: two let_close calls before one take
// still let a single close through.
bool DesktopState::take_let_close(std::string_view label) {
  std::lock_guard lock(closing_mutex_);
  auto it = let_close_.find(label);
  if (it == let_close_.end()) return false;
  let_close_.erase(it);
  return true;
}

bool DesktopState::begin_close_save(std::string_view label) {
  std::lock_guard lock(closing_mutex_);
  // Tests and marks in one step, so of two simultaneous callers just one gets true. That caller
  // must reach end_close_save, or every later call for the label returns false.
  return close_saves_.emplace(label).second;
}

void DesktopState::end_close_save(std::string_view label) {
  std::lock_guard lock(closing_mutex_);
  // Ending a save that was not begun changes nothing.
  if (auto it = close_saves_.find(label); it != close_saves_.end()) close_saves_.erase(it);
}

}  // namespace zv::desktop
