// Tile windows: note tiles ("tile-" + label_safe_id of the note id), the todo
// tile "tile-todo" and the calendar window "tile-calendar", with their sizes,
// placement, open and toggle operations, and the records of tile-windows.json
// that bring them back after a restart.
//
// Window operations follow platform/window.h (any thread; queries wait for the
// main thread). The records are re-read on every operation and each change is
// a read-modify-write under the file's lock (tile_files.h). Unreadable
// settings, monitors or window properties fall back as each operation says.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "desktop/tiles/tile_files.h"
#include "desktop/window_bounds.h"
#include "desktop/windows/note_window_close.h"
#include "desktop/windows/window_factory.h"
#include "platform/app_handle.h"
#include "services/notes/note_tile_closer.h"

namespace zv::desktop::tiles {

std::string note_tile_label(std::string_view note_id);

// "noteTile", "todoTile" (tile-todo) or "calendar" (tile-calendar).
std::string surface_kind_for_label(std::string_view label);

// Logical inner size and minimum of a window about to open with this label:
// the focused (else first) visible window of the same kind not folded into a
// capsule, else the remembered size of the kind, else 260 by 260; sides at
// least 220.
struct SurfaceSize {
  double width = 260;
  double height = 260;
  double min_width = 220;
  double min_height = 220;
};
SurfaceSize surface_size_for(platform::AppHandle& app, std::string_view label);

// The description of a frameless desktop surface (tiles, the calendar, notepads):
// its kind's title, the size given, on top when the layer key is stored as
// top, no shadow, no taskbar button, the capsule script when
// tile-capsules.json marks the label folded.
windows::WindowSpec surface_window_spec(std::string_view label, std::string url, windows::WindowKind kind,
                                        const SurfaceSize& size, std::string_view layer_key,
                                        std::optional<WindowBounds> rect);

// Outer rectangles of the visible tiles (tile-* and marked tile surfaces) that
// are not folded into capsules.
std::vector<WindowBounds> open_tile_rects(platform::AppHandle& app);

// Folded: a capsule state in memory, or tile-capsules.json marks it.
bool is_capsule_collapsed(platform::AppHandle& app, std::string_view label);
// Removes the label from tile-capsules.json (written only when it was there).
void drop_tile_capsule_record(std::string_view label);

core::Result<std::string> open_note_tile(platform::AppHandle& app, std::string_view note_id,
                                         std::optional<WindowBounds> bounds, bool edit);
core::Result<std::string> open_todo_tile(platform::AppHandle& app, std::optional<WindowBounds> bounds);
// Closes the open tile (false) or opens it (true).
core::Result<bool> toggle_note_tile(platform::AppHandle& app, std::string_view note_id,
                                    std::optional<WindowBounds> bounds);
core::Result<bool> toggle_todo_tile(platform::AppHandle& app, std::optional<WindowBounds> bounds);

// The notes whose tile window is open, in the window registry's order: the
// note id the tile was opened with, else the label's tail.
std::vector<std::string> open_note_tile_ids(platform::AppHandle& app);

// Writes which tile windows are open (with their unfolded bounds); records of
// tiles not open become closed. A write failure is printed.
void snapshot_tile_windows(platform::AppHandle& app);
// A tile opened, moved, resized, folded or unfolded: the records of the open
// tiles are written kLayoutRecordDelay after the last change of a burst, on
// the main thread and never while quitting, so a crash or a kill keeps the
// layout the user left. Other records are left as they are (tiles the start-up
// has not reopened yet stay open). Any thread.
inline constexpr std::chrono::milliseconds kLayoutRecordDelay(400);
void note_tile_layout_change(platform::AppHandle& app);
// Stores the current outer bounds of an unfolded tile window.
void remember_tile_bounds(platform::AppHandle& app, std::string_view label);
// The bookkeeping after a window is destroyed (tile-window-closed, capsule
// state, records), unless the application is quitting.
void on_tile_window_destroyed(platform::AppHandle& app, std::string_view label);

// A recorded rectangle on the work area of the monitor it mostly lies on now
// (the primary one when none), at least a surface's minimum size.
WindowBounds on_screen_now(platform::AppHandle& app, const WindowBounds& recorded);

// After the monitors changed: every shown tile and notepad that lies partly
// off them now is brought back as a restored one is (on_screen_now); a folded
// one is docked again at the edge of the monitor it is nearest to. Windows
// wholly on a monitor stay where they are. Main thread.
void bring_tiles_on_screen(platform::AppHandle& app);

// After a note is deleted: closes its tile (unless keep_window) and drops its
// layer, capsule and window records.
void close_note_tile_on_delete(platform::AppHandle& app, std::string_view note_id, bool keep_window = false);

// Deleting a note: its tile's page stores the text it holds first (on the
// command's worker thread, windows::store_window_text), so that the note goes
// into the trash with it; a tile that could not store its text stays open.
class DesktopTileCloser final : public services::NoteTileCloser {
 public:
  explicit DesktopTileCloser(platform::AppHandle& app) : app_(app) {}
  bool store_tile_text(std::string_view note_id) override {
    return windows::store_window_text(app_, note_tile_label(note_id));
  }
  void close_tile(std::string_view note_id, bool keep_window) override {
    close_note_tile_on_delete(app_, note_id, keep_window);
  }

 private:
  platform::AppHandle& app_;
};

// The delay of restore_tile_windows: 900 ms when not given, else clamped into 200..10000.
std::uint64_t restore_delay_ms(std::optional<std::uint64_t> delay_ms);

// Opens a calendar window (tile-calendar) at the bounds; supplied by the
// calendar code so that restoring can reopen it.
using CalendarOpener = core::Result<std::string> (*)(platform::AppHandle&, std::optional<WindowBounds>);

// Waits, reopens every recorded open tile that is not open (note tiles only
// while their note exists), folds the recorded capsules again and focuses the
// main window; answers how many windows it created.
std::uint64_t restore_tile_windows(platform::AppHandle& app, std::optional<std::uint64_t> delay_ms,
                                   CalendarOpener open_calendar);

}  // namespace zv::desktop::tiles
