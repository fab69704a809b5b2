// Windows and their web views, by label.
//
// A window is created from a WindowSpec and named by its label, unique among
// the open windows. Window is a handle: it may outlive the window, after which
// every operation fails with a framework error ("window not found"). All members
// may be called from any thread: actions called on the main thread run at once;
// called elsewhere they are posted to the main thread and return success without
// waiting (their only failure is that the loop has ended). close() is always
// posted. Queries called elsewhere wait for the main thread's answer. Failures
// are AppErrors with code core::kFrameworkErrorCode.
//
// Window events of every window go to the one handler given to the backend
// (BackendOptions::on_window_event), on the main thread. A close request (the user's
// close button or close()) may be prevented by the handler; destroy() removes
// the window without a close request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "platform/geometry.h"

namespace zv::platform {

struct WindowSpec {
  std::string label;
  // Application path of the embedded interface with its query:
  // "index.html", "index.html?view=calendar". The backend maps it to its origin.
  std::string url = "index.html";
  std::string title;
  double width = 800;  // inner size, logical
  double height = 600;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalPosition> position;  // absent: the system places it
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool shadow = true;
  // Scripts run at the start of every page load, before the page's own.
  std::vector<std::string> init_scripts;
};

enum class ResizeDirection { east, north, north_east, north_west, south, south_east, south_west, west };

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // ---- Actions ----
  virtual core::Status show() = 0;
  // Shows the window without giving it the focus.
  virtual core::Status show_inactive() = 0;
  virtual core::Status hide() = 0;
  // Gives a shown window the focus; a hidden window stays hidden and unfocused.
  virtual core::Status set_focus() = 0;
  // Brings the window to the top of the stacking order without the focus.
  virtual core::Status raise() = 0;
  virtual core::Status minimize() = 0;
  virtual core::Status unminimize() = 0;
  virtual core::Status maximize() = 0;
  virtual core::Status unmaximize() = 0;
  virtual core::Status toggle_maximize() = 0;
  // Asks the window to close: the event handler sees close_requested and may
  // prevent it; otherwise the window is destroyed.
  virtual core::Status close() = 0;
  virtual core::Status destroy() = 0;
  virtual core::Status set_title(std::string_view title) = 0;
  virtual core::Status set_size(PhysicalSize size) = 0;  // inner size
  virtual core::Status set_logical_size(LogicalSize size) = 0;
  virtual core::Status set_min_size(std::optional<LogicalSize> size) = 0;
  virtual core::Status set_position(PhysicalPosition position) = 0;  // outer position
  virtual core::Status set_always_on_top(bool on) = 0;
  virtual core::Status set_always_on_bottom(bool on) = 0;
  virtual core::Status set_skip_taskbar(bool skip) = 0;
  virtual core::Status set_decorations(bool on) = 0;
  virtual core::Status set_shadow(bool on) = 0;
  virtual core::Status set_resizable(bool on) = 0;
  // Move and resize drags with the pointer, as if started on the frame.
  virtual core::Status start_dragging() = 0;
  virtual core::Status start_resize_dragging(ResizeDirection direction) = 0;
  // Runs a script in the window's page; its result is not returned.
  virtual core::Status eval(std::string_view script) = 0;

  // ---- Queries ----
  virtual core::Result<bool> is_visible() = 0;
  virtual core::Result<bool> is_minimized() = 0;
  virtual core::Result<bool> is_maximized() = 0;
  virtual core::Result<bool> is_focused() = 0;
  virtual core::Result<bool> is_decorated() = 0;
  virtual core::Result<bool> is_always_on_top() = 0;
  virtual core::Result<std::string> title() = 0;
  virtual core::Result<PhysicalPosition> inner_position() = 0;
  virtual core::Result<PhysicalPosition> outer_position() = 0;
  virtual core::Result<PhysicalSize> inner_size() = 0;
  virtual core::Result<PhysicalSize> outer_size() = 0;
  virtual core::Result<double> scale_factor() = 0;
  virtual core::Result<std::optional<Monitor>> current_monitor() = 0;
  // The backend's native handle (an X11 window id under GTK), 0 when none.
  virtual core::Result<std::uint64_t> native_handle() = 0;
};

enum class WindowEventKind { close_requested, destroyed, focused, moved, resized, scale_changed };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::focused;
  bool focused = false;       // focused: gained (true) or lost (false)
  PhysicalPosition position;  // moved: new outer position
  PhysicalSize size;          // resized, scale_changed: new inner size
  double scale_factor = 1.0;  // scale_changed
  // close_requested: keeps the window open. Only meaningful inside the handler.
  void prevent_close() const {
    if (prevented_) *prevented_ = true;
  }
  bool* prevented_ = nullptr;
};

using WindowEventHandler = std::function<void(Window& window, const WindowEvent& event)>;

class Windows {
 public:
  virtual ~Windows() = default;

  // Creates the window, or fails with a framework error when the label is
  // taken or the window cannot be built. Runs on the main thread (posted and
  // awaited from elsewhere).
  virtual core::Result<std::shared_ptr<Window>> create(const WindowSpec& spec) = 0;
  // The open window with this label, or nullptr.
  virtual std::shared_ptr<Window> get(std::string_view label) = 0;
  // Labels of the open windows, in creation order.
  virtual std::vector<std::string> labels() = 0;

  virtual core::Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual core::Result<std::vector<Monitor>> available_monitors() = 0;
  virtual core::Result<std::optional<Monitor>> monitor_from_point(double x, double y) = 0;
  virtual core::Result<CursorPosition> cursor_position() = 0;
};

}  // namespace zv::platform
