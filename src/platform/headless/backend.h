// The headless backend: windows as records, pages served to a real browser.
//
// Every window operation is applied to the window's record and written to its
// call log ("show", "set_size 300x200", ...); geometry is kept (logical sizes
// times the window's scale factor), and monitors, scale factors and the cursor
// are set by tests. Window events go to the backend's handler on the main
// thread, as under GTK. Events emitted to windows are logged (emitted()) when
// the backend does not serve; when the loopback server runs they are sent to
// the windows' pages over their event sockets instead, and kept nowhere.
// Clipboard, dialogs, notifications and the opener are records too: dialogs
// answer what a test set (cancelled by default).
//
// With `serve` the loopback server (loopback_server.h) starts in run() and each
// window is announced with its address, as one JSON line on standard output or
// appended to the file named by ZINDLE_VELLIX_HEADLESS_URLS. A page test drops
// files on its own window as a desktop drop would (platform/file_drop.h) with
// `POST /__zv/drop-files` and the body {"paths": [...], "position": {"x", "y"}};
// the request passes the gate like an invoke and names its window the same way.
// `POST /__zv/open-dialog-answer` with {"paths": [...]} (or null, a cancel)
// answers the next open dialog, as set_open_dialog_answer does.
// `POST /__zv/save-dialog-answer` with {"path": "..."} (or null, a cancel)
// answers the next save dialog, as set_save_dialog_answer does.
//
// The record accessors below are for tests and may be called from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace zv::platform::headless {

struct WindowRecord {
  WindowSpec spec;
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorations = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool shadow = true;
  std::optional<LogicalSize> min_size;
  PhysicalPosition position;  // outer = inner: records have no frame
  PhysicalSize size;
  double scale_factor = 1.0;
  std::vector<std::string> calls;
  std::vector<std::string> scripts;  // given to eval()
  bool destroyed = false;
};

struct EmittedEvent {
  std::string target;  // label, or empty for every window
  std::string event;
  json::Value payload;
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend(BackendOptions options, bool serve);
  ~HeadlessBackend() override;

  AppHandle& app() override;
  int run(std::function<core::Status(AppHandle&)> setup) override;

  // ---- For tests ----
  std::optional<WindowRecord> record(std::string_view label) const;
  std::vector<EmittedEvent> emitted() const;
  void set_monitors(std::vector<Monitor> monitors);  // the first is the primary
  void set_cursor(CursorPosition position);
  // Changes a window's scale factor and sends it scale_changed.
  void set_scale_factor(std::string_view label, double scale);
  // Answers of the next dialogs; nothing means cancelled.
  void set_open_dialog_answer(std::optional<std::vector<std::string>> paths);
  void set_save_dialog_answer(std::optional<std::string> path);
  void set_message_dialog_answer(bool ok);
  // Files dropped on the window from outside: its pages get the file-drop event.
  void drop_files(std::string_view label, const std::vector<std::string>& paths, PhysicalPosition at);
  std::optional<std::string> clipboard_text() const;
  std::vector<std::string> shell_calls() const;  // notifications, opener, dialogs
  // The address a browser opens for the window ("" when not serving).
  std::string window_url(std::string_view label) const;
  std::string origin() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace zv::platform::headless
