/*
 * Opens notepads and puts them away, reusing hidden windows where it can. recycle_notepad_window
 * hides a window and parks its label; open_notepad_window without a note takes a label out again,
 * and with a note derives the label from the id, so the same note leads back to the same window.
 * The pool holds labels, not windows, so a label taken out is looked up in app.windows() before
 * use.
 */
#include "desktop/windows/notepad_windows.h"

#include <algorithm>

#include "core/ids.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/main_window.h"
#include "desktop/windows/note_window_close.h"
#include "desktop/windows/window_factory.h"

namespace zv::desktop::windows {

std::optional<std::string> NotepadPool::take_last() {
  std::lock_guard lock(mutex_);
  if (labels_.empty()) return std::nullopt;
  std::string label = std::move(labels_.back());
  labels_.pop_back();
  return label;
}

bool NotepadPool::park(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Tested before the capacity: with a and b parked, parking a again still answers true, so the
  // caller does not close it.
  if (std::find(labels_.begin(), labels_.end(), label) != labels_.end()) return true;
  if (labels_.size() >= kNotepadPoolCapacity) return false;
  labels_.emplace_back(label);
  return true;
}

void NotepadPool::remove(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::erase(labels_, label);
}

std::vector<std::string> NotepadPool::labels() const {
  std::lock_guard lock(mutex_);
  return labels_;
}

namespace {

// Brings a pooled notepad back as a new empty note; every failure is ignored.
void reuse_notepad(platform::AppHandle& app, platform::Window& window, std::optional<WindowBounds> bounds) {
  const std::string label = window.label();
  (void)window.set_title(window_title(WindowKind::notepad, settings_language()));
  tiles::SurfaceSize size = tiles::surface_size_for(app, label);
  (void)window.set_logical_size({size.width, size.height});
  // Bounds come after the remembered size and so override it; the position is set only if the size
  // was accepted.
  if (bounds && window.set_size({bounds->width, bounds->height})) (void)window.set_position({bounds->x, bounds->y});
  (void)window.show();
  (void)window.set_focus();
  app.emit_all("notepad:activate", json::Value(label));
  close_pending_windows(app);
}

}  // namespace

core::Result<std::string> open_notepad_window(platform::AppHandle& app, const std::optional<std::string>& note_id,
                                              std::optional<WindowBounds> bounds) {
  if (!note_id) {
    auto pool = app.state<NotepadPool>();
    // One label is tried: if its window is gone, it stays out of the pool and a new notepad is
    // made.
    if (auto label = pool ? pool->take_last() : std::nullopt) {
      if (auto window = app.windows().get(*label)) {
        reuse_notepad(app, *window, bounds);
        return *label;
      }
    }
  }
  const std::string label = "notepad-" + (note_id ? label_safe_id(*note_id) : core::new_uuid_v4());
  if (auto pool = app.state<NotepadPool>(); pool && app.windows().get(label)) pool->remove(label);
  std::string url = note_id ? page_address("notepad", {{"noteId", *note_id}}) : page_address("notepad");
  WindowSpec spec = tiles::surface_window_spec(label, std::move(url), WindowKind::notepad,
                                               tiles::surface_size_for(app, label), label, bounds);
  // Applied only on creation; ensure_window leaves this setting of an existing window alone.
  spec.always_on_top = true;
  return ensure_window(app, label, spec);
}

core::Status recycle_notepad_window(platform::AppHandle& app, std::string_view label) {
  // The label comes from a page: a window of another kind (the main window, a
  // tile, a dialog) is neither hidden, parked to come back as a notepad, nor closed.
  constexpr std::string_view kNotepad = "notepad-";
  if (!label.starts_with(kNotepad) || label.size() == kNotepad.size()) return {};
  auto window = app.windows().get(label);
  if (!window) return {};
  remember_surface_size(app, *window);
  // Stopped before hide(), as a later step would find the window invisible and show it again.
  stop_reveal(label);
  if (auto st = window->hide(); !st) return st;
  if (auto pool = app.state<NotepadPool>(); pool && pool->park(label)) return {};
  // A plain close() would be held for a save, whose callback calls this function again.
  return close_without_save(app, *window);
}

}  // namespace zv::desktop::windows
