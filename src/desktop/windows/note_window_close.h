// Closing a notepad or a note tile keeps what was typed in it.
//
// Whoever asks (the window manager's close, the page's own close, a toggle),
// the window stays open while its page is asked to save, over the editors'
// save hand-off (EditorSaveHandOff::save_window, with its time limit). Then
// the close goes on: a notepad in pad mode is recycled into the pool, a note
// tile or a notepad shown as a tile closes (its records follow from the
// destroyed event). A page that answers that it could not save keeps its
// window open. Closes let through (let_close) skip the save: the pool's own
// close of a surplus notepad and the close of the tile of a deleted note.
// Main thread.
#pragma once

#include <string_view>

#include "platform/app_handle.h"

namespace zv::desktop::windows {

// Notepads and note tiles (not the todo tile nor the calendar window).
bool is_note_window(std::string_view label);

// Handles a close request of a note window: true when it held the close back
// to ask the page first (the close then follows on its own), false when the
// close goes ahead now.
bool hold_close_for_save(platform::AppHandle& app, platform::Window& window, const platform::WindowEvent& event);

// Lets the next close request of the label through without asking its page
// to save; closes the window. Whether the request was delivered.
core::Status close_without_save(platform::AppHandle& app, platform::Window& window);

}  // namespace zv::desktop::windows
