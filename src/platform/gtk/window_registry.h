// Windows of the GTK backend: one GtkWindow holding one WebKitWebView each,
// named by label.
//
// GtkWindows owns the records of the open windows (main thread only) and hands
// out GtkWindowHandle objects (window_handle.h), which reach their record
// through a weak reference: once the window is destroyed every operation fails
// with "window not found". Every web view shares the backend's one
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
#include <utility>
#include <vector>

#include "platform/gtk/main_thread.h"
#include "platform/shell.h"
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
  bool transparent = false;  // asked for; see-through only while the screen is composited
  bool minimized = false;
  // Last values sent with moved, resized and scale_changed events.
  std::optional<PhysicalPosition> last_position;
  std::optional<PhysicalSize> last_size;
  int last_scale = 1;
  // Where a hidden window's frame stood (logical root coordinates): it is shown
  // there again. A move while it is hidden drops it.
  std::optional<std::pair<int, int>> hidden_at;
  // After that show: the place held until the window was seen there once mapped
  // (window_geometry.h).
  std::optional<std::pair<int, int>> hold_at;
  bool hold_mapped = false;
  int hold_moves = 0;
  guint hold_timer = 0;
  // A show waiting for the window manager to let go of the window hidden just
  // before: how (a ShowHow), the request's time stamp, the waiting timer.
  std::optional<int> show_waiting;
  guint32 show_time = 0;
  gint64 show_asked_us = 0;
  guint show_timer = 0;
  // Where a drop of files from outside landed, while its uri list is on its way.
  std::optional<PhysicalPosition> pending_drop;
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
  // Files from outside were dropped on the window's view (platform/file_drop.h).
  std::function<void(std::string_view label, const std::vector<std::string>& paths, PhysicalPosition at)> on_file_drop;
  // Texts of the chooser a page's file input opens; unset: WebKit's own chooser.
  std::function<FileInputTexts()> file_input_texts;
  // The monitors changed (one added or removed, a new mode): called once they
  // have settled, after every window's minimum size was fitted to them.
  std::function<void()> on_screen_changed;
};

class GtkWindows final : public Windows {
 public:
  GtkWindows(GtkMainThread& main, WebKitWebContext* context, GtkWindowsOptions options);
  ~GtkWindows() override;

  core::Result<std::shared_ptr<Window>> create(const WindowSpec& spec) override;
  std::shared_ptr<Window> get(std::string_view label) override;
  std::vector<std::string> labels() override;
  // Monitor queries live in monitors.cpp.
  core::Result<std::optional<Monitor>> primary_monitor() override;
  core::Result<std::vector<Monitor>> available_monitors() override;
  core::Result<std::optional<Monitor>> monitor_from_point(double x, double y) override;
  core::Result<CursorPosition> cursor_position() override;

  // ---- Main thread only ----
  // Label of the window whose web view this is, while the view shows the
  // application's page (is_own_page); empty otherwise. A window's rights are
  // its page's: a view that went on to another document (blob:, about:blank,
  // data:) calls as no window.
  std::string label_for_view(WebKitWebView* view) const;
  // Runs a script in the pages of every window, or of the one with this label.
  // `allowed` (when set) picks the windows by label. A view that does not show
  // the application's page is passed over: its document gets no events.
  void eval_everywhere(const std::string& script, const std::function<bool(std::string_view)>& allowed = {});
  void eval_in(std::string_view label, const std::string& script);
  // Destroys every window without close requests (the loop is ending).
  void destroy_all();

  GtkMainThread& main() { return main_; }
  // The open window's record, or null.
  std::shared_ptr<WindowRecord> record(std::string_view label) const { return find(label); }

  // Signal plumbing (main thread).
  void forward(WindowRecord& record, const WindowEvent& event);
  void forget(WindowRecord& record);
  bool is_own_page(std::string_view uri) const;
  bool shows_own_page(const WindowRecord& record) const;
  void open_external(std::string_view uri) const;
  void files_dropped(WindowRecord& record, const std::vector<std::string>& paths, PhysicalPosition at) const;
  std::optional<FileInputTexts> file_input_texts() const;

 private:
  core::Result<std::shared_ptr<Window>> create_on_main(const WindowSpec& spec);
  std::shared_ptr<WindowRecord> find(std::string_view label) const;
  // Follows the screen's compositing: transparent windows are made again on
  // the visual that fits it.
  void follow_compositing(GtkWidget* window);
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  static void on_monitors_changed(GdkScreen* screen, gpointer self);
  static gboolean on_monitors_settled(gpointer self);
  static constexpr guint kScreenSettleMs = 300;

  GtkMainThread& main_;
  WebKitWebContext* context_;
  GtkWindowsOptions options_;
  std::vector<std::shared_ptr<WindowRecord>> records_;  // creation order
  GdkScreen* followed_screen_ = nullptr;
  GdkScreen* watched_screen_ = nullptr;  // for monitor changes
  guint screen_timer_ = 0;
};

}  // namespace zv::platform::gtk
