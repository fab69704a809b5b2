// The hook through which deleting a note closes the note's tile window.
//
// The desktop code installs the closer once at set-up (it closes the window
// "tile-" + id and drops the tile's records); notes_delete calls
// close_note_tile_on_delete after a successful deletion. With no closer
// installed nothing is closed. The closer reports nothing back and must not
// throw. Any thread may install or call; the closer runs on the caller's
// thread.
#pragma once

#include <functional>
#include <string_view>

namespace zv::platform {
class AppHandle;
}

namespace zv::services {

using NoteTileCloser = std::function<void(platform::AppHandle* app, std::string_view note_id)>;

// Replaces the installed closer (an empty function removes it).
void set_note_tile_closer(NoteTileCloser closer);

void close_note_tile_on_delete(platform::AppHandle* app, std::string_view note_id);

}  // namespace zv::services
