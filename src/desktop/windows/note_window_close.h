// Closing a notepad or a note tile keeps what was typed in it.
//
// Whoever asks (the window manager's close, the page's own close, a toggle),
// the window stays open while its page is asked to save, over the editors'
// save hand-off (EditorSaveHandOff::save_window, with its time limit). Then
// the close goes on: a notepad in pad mode is recycled into the pool, a note
// tile or a notepad shown as a tile closes (its records follow from the
// destroyed event). A page that answers that it could not save keeps its
// window open. Closes let through (let_close) skip the save: the pool's own
// close of a surplus notepad and the close of the tile of a deleted note,
// whose page is asked to store its text before the deletion instead
// (store_window_text). Main thread, but for store_window_text.
#pragma once

#include <chrono>
#include <string>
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

// Asks the page of the open note window `label` to store what it holds, over
// the same hand-off, and waits for the answer, at most kStoreTextWait (the
// hand-off answers for a page silent past its own limit). Runs on a worker
// thread; on the main thread it would wait for itself, so there it asks
// nothing, nor while the application is ending (that hand-off asks every
// editing window). True when nothing is left unstored: no such window,
// nothing held, stored, or no answer; false when the page answered that it
// could not store its text.
inline constexpr std::chrono::seconds kStoreTextWait(10);
bool store_window_text(platform::AppHandle& app, const std::string& label);

}  // namespace zv::desktop::windows
