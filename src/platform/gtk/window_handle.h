// The Window interface over one GTK window record.
//
// Actions called off the main thread are posted; queries wait for the main
// thread (platform/window.h). Once the window is destroyed every operation
// fails with "window not found".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/window_registry.h"

namespace zv::platform::gtk {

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

}  // namespace zv::platform::gtk
