// The window factory: every secondary window (note tiles, the todo tile,
// notepads, the calendar) and a re-created main window is made or brought
// back through ensure_window.
//
// A new window is created hidden at its logical size, placed at `rect` when
// one is given (physical size, then position), shown and focused, and then
// watched by the reveal sequence: timers on the main thread that show it
// again if it did not come up and raise it, up to 24 tries over about seven
// seconds, then write one line to the layer log and nudge the page to repaint.
// Among windows made in a burst the newest keeps the focus (focus_from_page).
// An existing window gets its title, rect, shadow, un-minimise, show and
// focus, in that order, the first failure returned; nothing else of it
// changes. Any thread may call; window operations reach the main thread as
// platform/window.h says.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/ui_language.h"
#include "core/app_error.h"
#include "desktop/window_bounds.h"
#include "platform/app_handle.h"
#include "platform/shell.h"

namespace zv::desktop::windows {

// The description a secondary window is created or re-shown from.
struct WindowSpec {
  std::string url;  // "index.html?view=..." (page_address)
  std::string title;
  double width = 260;  // inner size, logical
  double height = 260;
  double min_width = 0;
  double min_height = 0;
  std::optional<WindowBounds> rect;  // physical; absent: default place / unchanged
  bool decorations = true;
  bool always_on_top = false;
  bool shadow = true;
  bool skip_taskbar = false;
  bool inject_capsule_script = false;
};

// Labels whose new windows are transparent: main, calendar-todo-editor,
// reminder-picker, reminder-popup, notepad-*, tile-*.
bool is_transparent_label(std::string_view label);

// The page script that clicks the tile view's capsule button once it appears
// (every 150 ms, giving up after 40 ticks), so a window re-created folded
// shows its capsule at once.
std::string_view capsule_restore_script();

enum class WindowKind { main, notepad, tile, calendar };
std::string_view window_title(WindowKind kind, config::UiLanguage language);
// The interface language of the saved settings (Simplified Chinese when they cannot be read).
config::UiLanguage settings_language();
// Title and buttons of the chooser a page's file input opens (the picture picker).
platform::FileInputTexts file_input_texts(config::UiLanguage language);

core::Result<std::string> ensure_window(platform::AppHandle& app, std::string_view label, const WindowSpec& spec);

// Closes the notepads and tiles the visibility toggle left hidden (the rest
// of its list stays hidden and is forgotten). Nothing without the desktop state.
void close_pending_windows(platform::AppHandle& app);

// The reveal sequence of a newly created window (started by ensure_window).
void start_reveal(platform::AppHandle& app, std::shared_ptr<platform::Window> window);
// A window's size read for keeping, with its reveal's one-pixel repaint
// nudge taken off when it still shows it (answered once per reveal).
platform::PhysicalSize without_nudge(std::string_view label, platform::PhysicalSize size);
// Ends the label's reveal sequence without its last steps: for a window about
// to be hidden on purpose, which the sequence would otherwise show again.
void stop_reveal(std::string_view label);
// Whether the label's reveal sequence still runs (and may take the focus).
bool is_revealing(std::string_view label);

// The focus among windows that open at once (a burst of new-note presses):
// a window that ensure_window made gives way to those it made after it. While
// one of them is there, neither its reveal sequence nor the first focus its
// page asks for (once it has loaded, whenever that is) takes the focus, so
// the newest window keeps it. Later asks of its page are carried out.
bool gives_way_to_newer_window(platform::AppHandle& app, std::string_view label);
// A page's ask to focus its own window, under the rule above.
core::Status focus_from_page(platform::AppHandle& app, platform::Window& window);

// Sets the physical size and then the position of the window; the first failure is returned.
core::Status apply_bounds(platform::Window& window, const WindowBounds& rect);

// The window's outer position and size, when both can be read.
std::optional<WindowBounds> outer_bounds(platform::Window& window);

}  // namespace zv::desktop::windows
