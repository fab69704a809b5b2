// Windows of the GTK backend: one GtkWindow holding one WebKitWebView each,
// named by label.
//
// GtkWindows owns the records of the open windows (main thread only) and hands
// out GtkWindowHandle objects, which reach their record through a weak
// reference: once the window is destroyed every operation fails with "window
// not found". Actions called off the main thread are posted; queries wait for
// the main thread (platform/window.h). Every web view shares the backend's one
// WebKitWebContext, so local storage and cookies are common to all windows.
//
// Window events (close requested, destroyed, focus, move, resize, scale) go to
// the one handler given at construction, on the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/gtk_main_thread.h"
#include "platform/window.h"

namespace zv::platform::gtk {

class GtkWindows;
class GtkWindowHandle;

// One open window. Lives on the main thread; destroyed windows drop theirs.
struct WindowRecord : std::enable_shared_from_this<WindowRecord> {
  GtkWindows* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // GtkWindow, owned by GTK's toplevel list
  WebKitWebView* view = nullptr;
  bool alive = true;
  bool resizable = true;
  std::optional<LogicalSize> min_size;
  bool always_on_top = false;
  bool minimized = false;
  // Last values sent with moved, resized and scale_changed events.
  std::optional<PhysicalPosition> last_position;
  std::optional<PhysicalSize> last_size;
  int last_scale = 1;
  std::shared_ptr<GtkWindowHandle> handle;
};

struct GtkWindowsOptions {
  // Origin of the application's pages, without a trailing slash ("zv://localhost").
  std::string origin;
  // Scripts every page of every window runs first, before the window's own init script.
  std::vector<std::string> init_scripts;
  WindowEventHandler on_event;
  // Opens a link the page wants outside the application (http, https, mailto, tel).
  std::function<void(std::string_view uri)> open_external;
};

class GtkWindows final : public Windows {
 public:
  GtkWindows(GtkMainThread& main, WebKitWebContext* context, GtkWindowsOptions options);
  ~GtkWindows() override;

  core::Result<std::shared_ptr<Window>> create(const WindowSpec& spec) override;
  std::shared_ptr<Window> get(std::string_view label) override;
  std::vector<std::string> labels() override;
  core::Result<std::optional<Monitor>> primary_monitor() override;
  core::Result<std::vector<Monitor>> available_monitors() override;
  core::Result<std::optional<Monitor>> monitor_from_point(double x, double y) override;
  core::Result<CursorPosition> cursor_position() override;

  // ---- Main thread only ----
  // Label of the window whose web view this is; empty when none.
  std::string label_for_view(WebKitWebView* view) const;
  // Runs a script in the pages of every window, or of the one with this label.
  // `allowed` (when set) picks the windows by label.
  void eval_everywhere(const std::string& script, const std::function<bool(std::string_view)>& allowed = {});
  void eval_in(std::string_view label, const std::string& script);
  // Destroys every window without close requests (the loop is ending).
  void destroy_all();

  GtkMainThread& main() { return main_; }

  // Signal plumbing (main thread).
  void forward(WindowRecord& record, const WindowEvent& event);
  void forget(WindowRecord& record);
  bool is_own_page(std::string_view uri) const;
  void open_external(std::string_view uri) const;

 private:
  core::Result<std::shared_ptr<Window>> create_on_main(const WindowSpec& spec);
  std::shared_ptr<WindowRecord> find(std::string_view label) const;

  GtkMainThread& main_;
  WebKitWebContext* context_;
  GtkWindowsOptions options_;
  std::vector<std::shared_ptr<WindowRecord>> records_;  // creation order
};

// The Window interface over one record.
class GtkWindowHandle final : public Window {
 public:
  GtkWindowHandle(GtkMainThread& main, std::shared_ptr<WindowRecord> record);

  const std::string& label() const override { return label_; }

  core::Status show() override;
  core::Status show_inactive() override;
  core::Status hide() override;
  core::Status set_focus() override;
  core::Status raise() override;
  core::Status minimize() override;
  core::Status unminimize() override;
  core::Status maximize() override;
  core::Status unmaximize() override;
  core::Status toggle_maximize() override;
  core::Status close() override;
  core::Status destroy() override;
  core::Status set_title(std::string_view title) override;
  core::Status set_size(PhysicalSize size) override;
  core::Status set_logical_size(LogicalSize size) override;
  core::Status set_min_size(std::optional<LogicalSize> size) override;
  core::Status set_position(PhysicalPosition position) override;
  core::Status set_always_on_top(bool on) override;
  core::Status set_always_on_bottom(bool on) override;
  core::Status set_skip_taskbar(bool skip) override;
  core::Status set_decorations(bool on) override;
  core::Status set_shadow(bool on) override;
  core::Status set_resizable(bool on) override;
  core::Status start_dragging() override;
  core::Status start_resize_dragging(ResizeDirection direction) override;
  core::Status eval(std::string_view script) override;

  core::Result<bool> is_visible() override;
  core::Result<bool> is_minimized() override;
  core::Result<bool> is_maximized() override;
  core::Result<bool> is_focused() override;
  core::Result<bool> is_decorated() override;
  core::Result<bool> is_always_on_top() override;
  core::Result<std::string> title() override;
  core::Result<PhysicalPosition> inner_position() override;
  core::Result<PhysicalPosition> outer_position() override;
  core::Result<PhysicalSize> inner_size() override;
  core::Result<PhysicalSize> outer_size() override;
  core::Result<double> scale_factor() override;
  core::Result<std::optional<Monitor>> current_monitor() override;
  core::Result<std::uint64_t> native_handle() override;

 private:
  // Runs an action on the main thread: at once when already there, otherwise
  // posted (success unless the loop has ended or the window is gone).
  core::Status act(std::function<core::Status(WindowRecord&)> action, bool always_post = false);
  template <class T>
  core::Result<T> query(std::function<core::Result<T>(WindowRecord&)> q);

  GtkMainThread& main_;
  std::weak_ptr<WindowRecord> record_;
  std::string label_;
};

// Physical geometry of a GDK monitor.
Monitor monitor_info(GdkMonitor* monitor, int index);

}  // namespace zv::platform::gtk
