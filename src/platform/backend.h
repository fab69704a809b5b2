// The window backend: builds the application's windows and web views and runs
// the event loop.
//
// Two backends implement it: `gtk` (GTK 3 and WebKitGTK, the desktop) and
// `headless` (windows as records and a loopback HTTP/WebSocket server, so a
// real browser drives the real host in tests). create_backend() picks one by
// the environment variable ZINDLE_VELLIX_BACKEND ("gtk" or "headless"; unset:
// gtk when built, else headless).
//
// Lifecycle: create_backend() on the main thread, then run() on the same
// thread, once. run() creates the declared windows, calls `setup` once on the
// loop, and returns the status given to AppHandle::exit(); a setup failure ends
// the loop with status 101 after the message "Failed to setup app: {}". While
// the loop runs, SIGTERM, SIGINT and SIGHUP reach `on_end_request` instead of
// ending the process; in the gtk backend, so do logind's announcement of the
// system's shutdown and GNOME's session manager's end of the session, which
// both wait (a delay inhibitor, the client's answer) until the loop has ended.
// The backend owns the AppHandle and its runtime; both live until it is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "platform/app_handle.h"
#include "platform/shell.h"
#include "platform/web_request.h"
#include "platform/window.h"

namespace zv::platform {

// Why the process is asked to end from outside.
enum class EndRequest {
  signal,    // SIGTERM, SIGINT or SIGHUP
  shutdown,  // the system is shutting down (logind's PrepareForShutdown, gtk only)
  log_out,   // the desktop session ends (the session manager's EndSession, gtk only)
};

struct BackendOptions {
  std::string identifier;  // "com.corvanta.app"
  // Windows created when the loop starts, before setup.
  std::vector<WindowSpec> windows;
  // Serves every request of every page: assets, invoke, events, schemes.
  std::shared_ptr<RequestHandler> handler;
  // Custom URI schemes served by the handler besides the application's own
  // origin ("zindle-img").
  std::vector<std::string> schemes;
  WindowEventHandler on_window_event;
  // Called on the main thread once the monitors have settled after a change (a
  // monitor added or removed, a new mode or scale), not for those found at
  // start. The headless backend's monitors change only by a test's hand and
  // never call it.
  std::function<void(AppHandle& app)> on_screen_changed;
  // Whether the pages of the window with this label may receive events; empty:
  // every window may. The headless backend asks the handler instead, when a
  // page opens its event socket.
  std::function<bool(std::string_view label)> may_receive_events;
  // The texts of the chooser a page's file input opens, asked each time one opens
  // (so they follow the interface's language); unset: the web engine's own.
  std::function<FileInputTexts()> file_input_texts;
  // Called on the main thread, once per request, while the loop runs; it
  // should end the loop soon (AppHandle::exit). Unset: the loop ends with 0.
  std::function<void(AppHandle& app, EndRequest why)> on_end_request;
  std::size_t task_threads = 4;
  std::size_t blocking_threads = 8;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual AppHandle& app() = 0;
  virtual int run(std::function<core::Status(AppHandle&)> setup) = 0;
};

core::Result<std::unique_ptr<Backend>> create_backend(BackendOptions options);

// Each backend's factory; create_backend() calls one.
core::Result<std::unique_ptr<Backend>> create_headless_backend(BackendOptions options);
#if defined(ZV_HAVE_GTK)
core::Result<std::unique_ptr<Backend>> create_gtk_backend(BackendOptions options);
#endif

}  // namespace zv::platform
