// Notepads: small frameless windows on top ("notepad-" + the label-safe form
// of a note id, or + a new UUID for an empty one) that show one note for
// quick editing, and the pool of hidden notepads kept for reuse.
//
// Putting a notepad away hides it and parks its label in the pool while the
// pool holds fewer than two; otherwise the window is closed. A request for an
// empty notepad takes the label parked last, and when its window still exists
// shows it again and sends `notepad:activate` with the label, on which that
// page starts a new empty note. A request for a note never takes from the
// pool, and a pooled notepad re-shown for its note leaves the pool (so no
// later request for an empty notepad takes it from under the user). Any
// thread may call; window operations follow platform/window.h.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "desktop/window_bounds.h"
#include "platform/app_handle.h"

namespace zv::desktop::windows {

inline constexpr std::size_t kNotepadPoolCapacity = 2;

// The labels of hidden notepads kept for reuse, last in first out, behind one
// lock that is never held across a window operation. Registered at set-up
// (app.manage<NotepadPool>); thread-safe.
class NotepadPool {
 public:
  // The label parked last, taken out of the pool.
  std::optional<std::string> take_last();
  // Parks the label (listed once); false when the pool is full.
  bool park(std::string_view label);
  void remove(std::string_view label);
  std::vector<std::string> labels() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> labels_;
};

// Opens (or re-shows) the notepad of the note, or reuses a pooled notepad /
// creates a new one when no note is given; answers the window's label. The
// bounds, when given, are its physical rectangle. Only the window's creation
// or re-showing can fail; the reuse path ignores its failures.
core::Result<std::string> open_notepad_window(platform::AppHandle& app, const std::optional<std::string>& note_id,
                                              std::optional<WindowBounds> bounds);

// Hides the notepad and parks it, or closes it when the pool is full. A label
// without a window, or of a window that is no notepad, changes nothing and is
// no error; a failed hide or close is returned.
core::Status recycle_notepad_window(platform::AppHandle& app, std::string_view label);

}  // namespace zv::desktop::windows
