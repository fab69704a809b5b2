/*
 * Runs the application without a screen: windows are records in memory, and their events come from
 * a loop run here. In a served run a loopback server also gives each window an address for a
 * browser, passes page requests to the application's handler and lets page tests drop files,
 * answer dialogs and ask for a close. Impl's mutex guards the window list, monitors, dialog
 * answers and kept events; each WinState's mutex guards its own record, and the code here holds
 * one at a time. Window events and page requests are posted to the loop with a weak reference to
 * Impl, so they do nothing once the backend is gone.
 */
#include "platform/headless/backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/file_drop.h"
#include "platform/headless/desktop.h"
#include "platform/headless/end_signals.h"
#include "platform/headless/shell.h"
#include "platform/headless/state.h"
#include "platform/headless/window.h"

namespace zv::platform::headless {

// The work area is 40 pixels shorter than the screen, so code that mixes up the two gets different
// numbers.
Monitor default_monitor() {
  Monitor m;
  m.name = "headless-0";
  m.position = {0, 0};
  m.size = {1920, 1080};
  m.work_position = {0, 0};
  m.work_size = {1920, 1040};
  m.scale_factor = 1.0;
  return m;
}

// The right and bottom edges are outside: with the default monitor x = 1919.5 is inside and x =
// 1920 is not, so a point on the border of two adjoining monitors belongs to one of them. The
// position is made a double before the sum, so a monitor at x = -1920 keeps its sign.
bool contains(const Monitor& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y && x < static_cast<double>(m.position.x) + m.size.width &&
         y < static_cast<double>(m.position.y) + m.size.height;
}

namespace {

// Requests to this path and the three below are answered by the callback in run() itself and do
// not reach the application's handler.
constexpr std::string_view kDropFilesPath = "/__zv/drop-files";
// A page test closes the calling window as the window manager would (not the page's own close).
constexpr std::string_view kRequestClosePath = "/__zv/request-close";
// A page test answers the next open dialog: {"paths": [...]}, or {"paths": null} for a cancel.
constexpr std::string_view kOpenDialogAnswerPath = "/__zv/open-dialog-answer";
// And the next save dialog: {"path": "..."}, or {"path": null} for a cancel.
constexpr std::string_view kSaveDialogAnswerPath = "/__zv/save-dialog-answer";

// The string list `paths` of a page test's body; nothing when it is null or absent.
std::optional<std::vector<std::string>> paths_member(const json::Value& body, bool& ok) {
  const json::Value* paths = body.find("paths");
  // `ok` tells the two empty results apart: true with no list means null or absent, which a dialog
  // answer takes as a cancel, and false means a malformed body.
  ok = !paths || paths->is_null() || paths->is_array();
  if (!ok || !paths || paths->is_null()) return std::nullopt;
  std::vector<std::string> list;
  for (const json::Value& p : paths->as_array()) {
    // One entry that is not a string spoils the whole list; nothing is passed on in part.
    if (!p.is_string()) {
      ok = false;
      return std::nullopt;
    }
    list.push_back(p.as_string());
  }
  return list;
}

// The body of a page test's drop: {"paths": [...], "position": {"x", "y"}}.
core::Result<std::pair<std::vector<std::string>, PhysicalPosition>> parse_drop(std::string_view body) {
  auto bad = [] { return std::unexpected(core::new_app_error("invalidInput", "expected {paths, position}")); };
  auto v = json::parse(body);
  if (!v || !v->is_object()) return bad();
  bool ok = false;
  auto list = paths_member(*v, ok);
  // A drop needs a list, so null or absent paths are an error here, unlike in a dialog answer. An
  // empty list passes.
  if (!list) return bad();
  PhysicalPosition at;
  // The position is optional: a missing one, or a coordinate that is not a number, keeps
  // PhysicalPosition's default.
  if (const json::Value* pos = v->find("position"); pos && pos->is_object()) {
    const json::Value* x = pos->find("x");
    const json::Value* y = pos->find("y");
    // The cast drops the fraction, so 12.9 becomes 12.
    if (x && x->is_number()) at.x = static_cast<std::int32_t>(x->as_double());
    if (y && y->is_number()) at.y = static_cast<std::int32_t>(y->as_double());
  }
  return std::pair{std::move(*list), at};
}

}  // namespace

HeadlessBackend::Impl::Impl(BackendOptions o, bool s)
    : options(std::move(o)), serve(s), runtime(options.task_threads, options.blocking_threads) {
  app = std::make_unique<App>(*this);
  app->manage<GlobalShortcuts>(std::make_shared<HeadlessGlobalShortcuts>());
  // The recorder's callback holds a bare `this`, since weak_from_this gives nothing yet while the
  // constructor runs. It must therefore not be called after Impl is gone.
  app->manage<KeyRecorder>(
      std::make_shared<HeadlessKeyRecorder>([this](std::string_view label) { return find(label) != nullptr; }));
  app->manage<Tray>(std::make_shared<HeadlessTray>());
}

// The handler runs later on the loop and not inside the call that caused the event. The task
// shares ownership of st, so the handler still has a record to look at if the window was removed
// in between.
void HeadlessBackend::Impl::deliver(const std::shared_ptr<WinState>& st, WindowEvent ev) {
  if (!options.on_window_event) return;
  std::weak_ptr<Impl> weak = weak_from_this();
  loop.post([weak, st, ev]() mutable {
    auto self = weak.lock();
    if (!self) return;
    HeadlessWindow w(weak, st);
    // A flag the caller pointed to may be gone by the time the task runs, so a posted event cannot
    // be prevented.
    ev.prevented_ = nullptr;
    self->options.on_window_event(w, ev);
  });
}

// Calls the handler directly, unlike deliver, because the answer is needed before going on. It
// therefore belongs on the loop, where run() posts it.
void HeadlessBackend::Impl::deliver_close_request(const std::shared_ptr<WinState>& st) {
  {
    std::lock_guard lock(st->mutex);
    // The window may have gone between the request and this task. The lock ends with this block,
    // so the handler can use the window's record.
    if (st->rec.destroyed) return;
  }
  bool prevented = false;
  if (options.on_window_event) {
    HeadlessWindow w(weak_from_this(), st);
    WindowEvent ev;
    ev.kind = WindowEventKind::close_requested;
    ev.prevented_ = &prevented;
    options.on_window_event(w, ev);
  }
  // If the handler destroyed the window itself, remove finds it marked and returns at once.
  if (!prevented) remove(st);
}

void HeadlessBackend::Impl::remove(const std::shared_ptr<WinState>& st) {
  {
    std::lock_guard lock(st->mutex);
    // The flag is tested and set under one lock, so of two callers one goes on and the destroyed
    // event is sent once.
    if (st->rec.destroyed) return;
    st->rec.destroyed = true;
    st->rec.visible = false;
    st->rec.focused = false;
  }
  {
    std::lock_guard lock(mutex);
    // The window leaves the list and the gate before its destroyed event is posted, so a handler
    // that counts the open windows no longer finds this one.
    std::erase(windows, st);
  }
  gate.remove_window(st->label);
  if (!options.on_window_event) return;
  std::weak_ptr<Impl> weak = weak_from_this();
  loop.post([weak, st] {
    auto self = weak.lock();
    if (!self) return;
    HeadlessWindow w(weak, st);
    WindowEvent ev;
    ev.kind = WindowEventKind::destroyed;
    self->options.on_window_event(w, ev);
  });
}

core::Result<std::shared_ptr<Window>> HeadlessBackend::Impl::create(const WindowSpec& spec) {
  if (spec.label.empty()) return std::unexpected(framework_error("a window needs a label"));
  auto st = std::make_shared<WinState>();
  st->label = spec.label;
  WindowRecord& r = st->rec;
  r.spec = spec;
  r.title = spec.title;
  r.visible = spec.visible;
  r.decorations = spec.decorations;
  r.always_on_top = spec.always_on_top;
  r.skip_taskbar = spec.skip_taskbar;
  r.resizable = spec.resizable;
  r.shadow = spec.shadow;
  r.min_size = spec.min_size;
  // The record also keeps a list of the calls made on the window, beginning with its creation.
  r.calls.push_back("create");
  std::shared_ptr<WinState> unfocus;
  {
    // The label check and the push_back share one lock, so two creations with the same label
    // cannot both succeed.
    std::lock_guard lock(mutex);
    for (const auto& w : windows) {
      if (w->label == spec.label) {
        return std::unexpected(framework_error(fmt::format("a window with label `{}` already exists", spec.label)));
      }
    }
    // front() needs at least one monitor; set_monitors puts the default one in place of an empty
    // list.
    const Monitor& m = monitors.front();
    r.scale_factor = m.scale_factor;
    // The spec is in logical units and the record in physical ones: a width of 800 on a monitor
    // with scale 1.5 is stored as 1200.
    r.size = {to_u32(spec.width * r.scale_factor), to_u32(spec.height * r.scale_factor)};
    if (spec.position) {
      r.position = {to_i32(spec.position->x * r.scale_factor), to_i32(spec.position->y * r.scale_factor)};
    } else {
      // Windows without a position are cascaded by how many are open: on the default monitor the
      // first stands at (32, 32) and the second at (64, 64). A closed window lowers the count, so
      // a place can be used again.
      auto n = static_cast<std::int32_t>(windows.size());
      r.position = {m.work_position.x + 32 * (n + 1), m.work_position.y + 32 * (n + 1)};
    }
    windows.push_back(st);
  }
  // Done after the window is in the list and the lock is released. A window created hidden does
  // not take the focus, whatever its spec asks.
  if (spec.visible && spec.focus) {
    HeadlessWindow w(weak_from_this(), st);
    (void)w.set_focus();
  }
  if (serve) {
    // The page's address carries a token instead of the label; the gate ties the two together
    // until remove.
    std::string token = gate.add_window(spec.label);
    std::string url = fmt::format("{}/__zv/window/{}", gate.origin(), token);
    {
      std::lock_guard lock(mutex);
      urls[spec.label] = url;
    }
    announce(spec.label, url);
  }
  return std::make_shared<HeadlessWindow>(weak_from_this(), st);
}

// Writes one JSON object per line, so a reader can take the addresses as windows appear. Standard
// output is used when the variable is unset or empty, or when the file cannot be opened.
void HeadlessBackend::Impl::announce(std::string_view label, const std::string& url) {
  json::Writer w;
  w.begin_object().key("label").string(label).key("url").string(url).end_object();
  std::string line = w.take() + "\n";
  if (const char* file = std::getenv("ZINDLE_VELLIX_HEADLESS_URLS"); file && *file) {
    // The address hands out the run's secret: a file made here is its owner's alone.
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // write may take only part of the line, so the loop goes on from `at`; an interrupted call
      // is repeated and any other failure ends it.
      for (std::size_t at = 0; at < line.size();) {
        const ssize_t n = ::write(fd, line.data() + at, line.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
      return;
    }
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Output to a pipe is buffered, and a reader waiting for the address would not see the line
  // until much later.
  std::fflush(stdout);
}

void HeadlessBackend::Impl::emit(std::string target, std::string_view event, const json::Value& payload) {
  // A served run (the host's pages in a browser) may last long: its events go to
  // the pages and are not kept as well.
  if (!serve) {
    std::lock_guard lock(mutex);
    emitted.push_back(EmittedEvent{target, std::string(event), payload});
  }
  // The server exists from run() on and in a served run only; without it there is no page to send
  // to.
  if (!server) return;
  json::Writer w;
  w.begin_object().key("event").string(event).key("payload").value(payload).end_object();
  server->send_event(target, w.take());
}

// ---- HeadlessBackend ----

HeadlessBackend::HeadlessBackend(BackendOptions options, bool serve)
    : impl_(std::make_shared<Impl>(std::move(options), serve)) {}

HeadlessBackend::~HeadlessBackend() {
  // The server stops first, so no new request can post to the loop; then the loop ends, and last
  // the worker threads.
  if (impl_->server) impl_->server->stop();
  impl_->loop.stop();
  impl_->runtime.shutdown();
}

AppHandle& HeadlessBackend::app() { return *impl_->app; }

// Starts the server, creates the windows, then runs the loop until the application exits. The
// result is 101 when the server or a window cannot be started, otherwise the status set at exit.
int HeadlessBackend::run(std::function<core::Status(AppHandle&)> setup) {
  Impl& impl = *impl_;
  if (impl.serve) {
    std::weak_ptr<Impl> weak = impl_;
    // Impl owns the server, so its callbacks hold Impl weakly; a shared reference would form a
    // cycle and keep both alive.
    impl.server = std::make_unique<LoopbackServer>(
        impl.gate,
        [weak](WebRequest req, WebResponder respond) {
          auto self = weak.lock();
          if (!self) return;
          if (req.target == kDropFilesPath) {
            if (req.method != "POST" || req.window_label.empty()) {
              return respond(WebResponse{403, {}, "\"a drop names its window\""});
            }
            auto drop = parse_drop(req.body);
            if (!drop) return respond(WebResponse{400, {}, json::to_string(json::Value(drop.error().message))});
            // The files are allowed before the event goes out, because the page may ask for them
            // as soon as it hears of the drop.
            for (const std::string& p : drop->first) self->app->file_scope().allow_file(p);
            self->emit(req.window_label, kFileDropEvent, file_drop_payload(drop->first, drop->second));
            return respond(WebResponse{204, {}, {}});
          }
          if (req.target == kOpenDialogAnswerPath) {
            if (req.method != "POST" || req.window_label.empty()) {
              return respond(WebResponse{403, {}, "\"an answer names its window\""});
            }
            auto v = json::parse(req.body);
            bool ok = false;
            auto paths = v && v->is_object() ? paths_member(*v, ok) : std::nullopt;
            // ok stays false when the body is no JSON object. {"paths": null} and {} both get past
            // this and store a cancel.
            if (!ok) return respond(WebResponse{400, {}, "\"expected {paths}\""});
            {
              std::lock_guard lock(self->mutex);
              self->open_answer = std::move(paths);
            }
            return respond(WebResponse{204, {}, {}});
          }
          if (req.target == kSaveDialogAnswerPath) {
            if (req.method != "POST" || req.window_label.empty()) {
              return respond(WebResponse{403, {}, "\"an answer names its window\""});
            }
            auto v = json::parse(req.body);
            const json::Value* path = v && v->is_object() ? v->find("path") : nullptr;
            // Unlike `paths` above, `path` has to be there: null is a cancel, an absent one is
            // refused.
            if (!path || !(path->is_null() || path->is_string())) {
              return respond(WebResponse{400, {}, "\"expected {path}\""});
            }
            {
              std::lock_guard lock(self->mutex);
              self->save_answer = path->is_string() ? std::optional<std::string>(path->as_string()) : std::nullopt;
            }
            return respond(WebResponse{204, {}, {}});
          }
          if (req.target == kRequestClosePath) {
            auto st = req.method == "POST" ? self->find(req.window_label) : nullptr;
            if (!st) return respond(WebResponse{403, {}, "\"a close names its window\""});
            // Answered before the close is even posted, since the close may remove the window that
            // is waiting for the response.
            respond(WebResponse{204, {}, {}});
            self->loop.post([weak, st] {
              if (auto s = weak.lock()) s->deliver_close_request(st);
            });
            return;
          }
          if (!self->options.handler) return;
          // The application's handler runs on the loop, in turn with window events and setup, and
          // not inside the server's callback.
          self->loop.post([weak, req = std::move(req), respond = std::move(respond)]() mutable {
            if (auto s = weak.lock()) s->options.handler->handle(*s->app, std::move(req), std::move(respond));
          });
        },
        [weak](std::string_view label) -> std::string {
          // Gives the server the page of a window: a spec url of "index.html" becomes
          // "/index.html". An unknown label gets "/".
          auto self = weak.lock();
          if (!self) return "/";
          auto st = self->find(label);
          if (!st) return "/";
          std::lock_guard lock(st->mutex);
          return "/" + st->rec.spec.url;
        });
    // The server starts before any window is created, because create announces addresses that a
    // browser may open at once.
    auto port = impl.server->start();
    if (!port) {
      std::fprintf(stderr, "failed to start the loopback server: %s\n", core::to_string(port.error()).c_str());
      return 101;
    }
  }
  for (const WindowSpec& spec : impl.options.windows) {
    if (auto w = impl.create(spec); !w) {
      std::fprintf(stderr, "failed to create window %s: %s\n", spec.label.c_str(), core::to_string(w.error()).c_str());
      return 101;
    }
  }
  // Setup is posted and not called here, so it runs on the loop with the configured windows
  // already there. When it fails, the loop is left through exit with status 101.
  impl.loop.post([&impl, setup = std::move(setup)] {
    if (!setup) return;
    auto st = setup(*impl.app);
    if (!st) {
      std::fprintf(stderr, "Failed to setup app: %s\n", core::to_string(st.error()).c_str());
      impl.app->exit(101);
    }
  });
  {
    std::weak_ptr<Impl> weak = impl_;
    // Lives as long as the loop runs. Its callback just posts; the decision how to end is made on
    // the loop, where the application's other handlers run.
    EndSignals signals([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->loop.post([weak] {
        auto s = weak.lock();
        if (!s) return;
        if (s->options.on_end_request) {
          s->options.on_end_request(*s->app, EndRequest::signal);
        } else {
          // Without an end handler nobody can object, so a signal ends the run with status 0.
          s->app->exit(0);
        }
      });
    });
    impl.loop.run();
  }
  if (impl.server) impl.server->stop();
  return impl.exit_status;
}

std::optional<WindowRecord> HeadlessBackend::record(std::string_view label) const {
  std::shared_ptr<WinState> st = impl_->find(label);
  if (!st) return std::nullopt;
  std::lock_guard lock(st->mutex);
  // A copy made under the window's lock: it is consistent in itself but does not follow later
  // changes.
  return st->rec;
}

std::vector<EmittedEvent> HeadlessBackend::emitted() const {
  std::lock_guard lock(impl_->mutex);
  // Filled in runs that are not served; a served run sends its events to the pages and this stays
  // empty.
  return impl_->emitted;
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) {
  // Keeps the list from being empty, which create relies on when it takes the first monitor.
  // Windows already open keep their size and scale.
  if (monitors.empty()) monitors.push_back(default_monitor());
  std::lock_guard lock(impl_->mutex);
  impl_->monitors = std::move(monitors);
}

void HeadlessBackend::set_cursor(CursorPosition position) {
  std::lock_guard lock(impl_->mutex);
  impl_->cursor = position;
}

void HeadlessBackend::set_scale_factor(std::string_view label, double scale) {
  auto st = impl_->find(label);
  if (!st) return;
  WindowEvent ev;
  ev.kind = WindowEventKind::scale_changed;
  {
    std::lock_guard lock(st->mutex);
    // The logical size is kept and the physical one follows: 800 by 600 at scale 1 becomes 1600 by
    // 1200 at scale 2, and going on to 1.5 multiplies by 0.75 to 1200 by 900.
    double ratio = scale / st->rec.scale_factor;
    st->rec.scale_factor = scale;
    st->rec.size = {to_u32(st->rec.size.width * ratio), to_u32(st->rec.size.height * ratio)};
    ev.size = st->rec.size;
    ev.scale_factor = scale;
  }
  // Sent after the lock is released, with the size and scale copied while it was held.
  impl_->deliver(st, ev);
}

void HeadlessBackend::set_open_dialog_answer(std::optional<std::vector<std::string>> paths) {
  std::lock_guard lock(impl_->mutex);
  // No value stands for a cancelled dialog. The page tests' answer path sets the same member, so
  // the later of the two counts.
  impl_->open_answer = std::move(paths);
}

void HeadlessBackend::set_save_dialog_answer(std::optional<std::string> path) {
  std::lock_guard lock(impl_->mutex);
  impl_->save_answer = std::move(path);
}

void HeadlessBackend::drop_files(std::string_view label, const std::vector<std::string>& paths, PhysicalPosition at) {
  // The same steps as a drop posted by a page test: allow the files first, then tell the window.
  for (const std::string& p : paths) impl_->app->file_scope().allow_file(p);
  impl_->emit(std::string(label), kFileDropEvent, file_drop_payload(paths, at));
}

void HeadlessBackend::set_message_dialog_answer(bool ok) {
  std::lock_guard lock(impl_->mutex);
  impl_->message_answer = ok;
}

std::optional<std::string> HeadlessBackend::clipboard_text() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->clipboard;
}

std::vector<std::string> HeadlessBackend::shell_calls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->shell_calls;
}

std::string HeadlessBackend::window_url(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->urls.find(label);
  // Empty for an unknown label, and for every window of a run that is not served, since create
  // stores an address in a served run only.
  return it == impl_->urls.end() ? std::string() : it->second;
}

std::string HeadlessBackend::origin() const { return impl_->gate.origin(); }

}  // namespace zv::platform::headless

namespace zv::platform {

core::Result<std::unique_ptr<Backend>> create_headless_backend(BackendOptions options) {
  // `true` asks for a served run, so a backend made here gives its windows addresses and keeps no
  // list of emitted events.
  return std::unique_ptr<Backend>(std::make_unique<headless::HeadlessBackend>(std::move(options), true));
}

}  // namespace zv::platform
