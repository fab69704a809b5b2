/*
 * Keeps a desktop in memory: window calls change a record under that window's mutex, and the
 * events they cause are posted to a task loop, from which the window event handler is called.
 * Window objects are light handles that share the record and hold the backend weakly, so several
 * may stand for one window and outlive it. When serving, page requests are posted to the same loop
 * as the events. run() starts the server, creates the windows, posts the setup and then stays in
 * the loop until exit() stops it.
 */
#include "platform/headless/headless_backend.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "platform/headless/loopback_server.h"
#include "platform/headless/task_loop.h"

namespace zv::platform::headless {

namespace {

core::AppError framework_error(std::string_view text) { return core::app_error_from_framework(text); }

// Rounds halves away from zero and clamps, because casting a double outside the target's range is
// undefined. NaN must be caught first: its comparisons are false, so it would pass both limits and
// reach the cast. 2.5 gives 3, -2.5 gives -3 and 3e9 gives 2147483647.
std::int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r < -2147483648.0) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(r);
}

// The negated test sends NaN to 0 together with zero and negative values, which a plain `v <= 0`
// would let through. 0.4 gives 0, 1.5 gives 2 and 5e9 gives 4294967295.
std::uint32_t to_u32(double v) {
  if (!(v > 0)) return 0;
  double r = std::round(v);
  if (r > 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(r);
}

const char* direction_name(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::east: return "East";
    case ResizeDirection::north: return "North";
    case ResizeDirection::north_east: return "NorthEast";
    case ResizeDirection::north_west: return "NorthWest";
    case ResizeDirection::south: return "South";
    case ResizeDirection::south_east: return "SouthEast";
    case ResizeDirection::south_west: return "SouthWest";
    case ResizeDirection::west: return "West";
  }
  // Reached for a value that no case lists; the call log still needs a string.
  return "?";
}

// The work area starts at the same corner but is 40 pixels shorter (1040 of 1080). This is the
// first content of the monitor list and also what set_monitors() puts in place of an empty one.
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

// The left and top edges belong to the monitor, the right and bottom ones do not, so a point on
// the seam of two neighbours lies in one of them: with 1920 wide monitors at 0 and 1920, x = 1920
// is in the second. The sums are made in double, so they cannot overflow 32 bits.
bool contains(const Monitor& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y && x < static_cast<double>(m.position.x) + m.size.width &&
         y < static_cast<double>(m.position.y) + m.size.height;
}

}  // namespace

// Shared by the backend's list, the window handles and posted tasks, so it can outlive the window;
// rec.destroyed then makes calls on it fail. The mutex guards rec. The label is set before the
// state is shared and does not change, so it is read without the lock.
struct WinState {
  std::string label;
  std::mutex mutex;
  WindowRecord rec;
};

class HeadlessWindow;

// Owned through a shared_ptr so that handles and posted tasks can keep weak references and notice
// that the backend has gone.
struct HeadlessBackend::Impl : std::enable_shared_from_this<HeadlessBackend::Impl> {
  class App;

  BackendOptions options;
  bool serve;
  TaskLoop loop;
  Runtime runtime;
  AssetScope scope;
  LoopbackGate gate;
  std::unique_ptr<LoopbackServer> server;
  std::unique_ptr<App> app;
  std::atomic<int> exit_status{0};

  // Not held together with a window's mutex: code copies or finds what it needs here, unlocks, and
  // then locks the window. Keep it so, or two threads taking them in opposite orders could
  // deadlock.
  mutable std::mutex mutex;  // guards everything below
  std::vector<std::shared_ptr<WinState>> windows;  // open, in creation order
  std::vector<Monitor> monitors{default_monitor()};
  CursorPosition cursor;
  std::vector<EmittedEvent> emitted;
  std::optional<std::string> clipboard;
  std::vector<std::string> shell_calls;
  std::optional<std::vector<std::string>> open_answer;
  std::optional<std::string> save_answer;
  bool message_answer = false;
  // std::less<> lets window_url() look up a string_view without building a string.
  std::map<std::string, std::string, std::less<>> urls;

  Impl(BackendOptions o, bool s);

  // Windows leave the list when they are removed, so a destroyed one is not found. The returned
  // pointer keeps the state alive, but the window may be removed before the caller uses it.
  std::shared_ptr<WinState> find(std::string_view label) const {
    std::lock_guard lock(mutex);
    for (const auto& w : windows) {
      if (w->label == label) return w;
    }
    return nullptr;
  }

  // A point on no monitor gets the first one, unlike monitor_from_point(), which answers nothing.
  // front() is valid because the list starts with one monitor and set_monitors() stores no empty
  // list. Where monitors overlap, the earlier one wins.
  Monitor monitor_at(double x, double y) const {
    std::lock_guard lock(mutex);
    for (const Monitor& m : monitors) {
      if (contains(m, x, y)) return m;
    }
    return monitors.front();
  }

  void deliver(const std::shared_ptr<WinState>& st, WindowEvent ev);
  void deliver_close_request(const std::shared_ptr<WinState>& st);
  void remove(const std::shared_ptr<WinState>& st);
  core::Result<std::shared_ptr<Window>> create(const WindowSpec& spec);
  void announce(std::string_view label, const std::string& url);
  void emit(std::string target, std::string_view event, const json::Value& payload);
};

// Commands go through act(), which fails once the loop has ended or the window is destroyed. The
// plain getters go through query(), which checks the destroyed flag alone, so they still answer
// after the loop has ended.
class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(std::weak_ptr<HeadlessBackend::Impl> impl, std::shared_ptr<WinState> st)
      : impl_(std::move(impl)), st_(std::move(st)) {}

  const std::string& label() const override { return st_->label; }

  core::Status show() override {
    return act("show", [](WindowRecord& r, Events&) { r.visible = true; });
  }
  core::Status show_inactive() override {
    return act("show_inactive", [](WindowRecord& r, Events&) { r.visible = true; });
  }
  core::Status hide() override {
    return act("hide", [](WindowRecord& r, Events& ev) {
      r.visible = false;
      // Tested before the flag is cleared, so hiding an unfocused or already hidden window sends
      // no event.
      if (r.focused) ev.push_back(focus_event(false));
      r.focused = false;
    });
  }
  // Clears the flag of the other windows before setting its own, so the loss is posted before the
  // gain: with A focused, focusing B posts false for A and then true for B. Doing it again adds a
  // call to the log but posts no event. The list is copied so that no window is locked while the
  // backend's mutex is held.
  core::Status set_focus() override {
    auto impl = impl_.lock();
    if (!impl) return std::unexpected(framework_error("the event loop has ended"));
    // The previously focused window loses the focus.
    std::vector<std::shared_ptr<WinState>> others;
    {
      std::lock_guard lock(impl->mutex);
      others = impl->windows;
    }
    for (const auto& o : others) {
      if (o == st_) continue;
      bool lost = false;
      {
        std::lock_guard lock(o->mutex);
        lost = o->rec.focused;
        o->rec.focused = false;
      }
      if (lost) impl->deliver(o, focus_event(false));
    }
    return act("set_focus", [](WindowRecord& r, Events& ev) {
      if (!r.focused) ev.push_back(focus_event(true));
      r.focused = true;
    });
  }
  core::Status raise() override {
    return act("raise", [](WindowRecord&, Events&) {});
  }
  core::Status minimize() override {
    return act("minimize", [](WindowRecord& r, Events&) { r.minimized = true; });
  }
  core::Status unminimize() override {
    return act("unminimize", [](WindowRecord& r, Events&) { r.minimized = false; });
  }
  // Just the flag changes: size and position stay and no resized event is sent. The minimize calls
  // work the same way.
  core::Status maximize() override {
    return act("maximize", [](WindowRecord& r, Events&) { r.maximized = true; });
  }
  core::Status unmaximize() override {
    return act("unmaximize", [](WindowRecord& r, Events&) { r.maximized = false; });
  }
  core::Status toggle_maximize() override {
    return act("toggle_maximize", [](WindowRecord& r, Events&) { r.maximized = !r.maximized; });
  }
  // A request, not a removal: success means that it was queued. The handler is asked later from
  // the loop and may prevent it.
  core::Status close() override {
    auto impl = impl_.lock();
    if (!impl || impl->loop.ended()) return std::unexpected(framework_error("the event loop has ended"));
    if (auto st = act("close", [](WindowRecord&, Events&) {}); !st) return st;
    auto self = st_;
    // The loop that stores the task is a member of the backend, so a strong reference here would
    // keep the backend alive through its own queue.
    std::weak_ptr<HeadlessBackend::Impl> weak = impl_;
    impl->loop.post([weak, self] {
      if (auto i = weak.lock()) i->deliver_close_request(self);
    });
    return {};
  }
  // Unlike close(), removes the window before returning and asks nobody. act() logs the call and
  // turns away a window that is already destroyed; the destroyed event follows through the loop.
  core::Status destroy() override {
    auto impl = impl_.lock();
    if (!impl) return std::unexpected(framework_error("the event loop has ended"));
    if (auto st = act("destroy", [](WindowRecord&, Events&) {}); !st) return st;
    impl->remove(st_);
    return {};
  }
  core::Status set_title(std::string_view title) override {
    return act(fmt::format("set_title {}", title), [t = std::string(title)](WindowRecord& r, Events&) { r.title = t; });
  }
  // The size is taken as given: min_size is not applied, and a resized event is sent even when
  // nothing changed.
  core::Status set_size(PhysicalSize size) override {
    return act(fmt::format("set_size {}x{}", size.width, size.height), [size](WindowRecord& r, Events& ev) {
      r.size = size;
      WindowEvent e;
      e.kind = WindowEventKind::resized;
      e.size = size;
      ev.push_back(e);
    });
  }
  // The call log keeps the logical numbers while the record and the event carry physical ones:
  // 300x200 at a scale factor of 1.5 becomes 450x300.
  core::Status set_logical_size(LogicalSize size) override {
    return act(fmt::format("set_logical_size {}x{}", size.width, size.height), [size](WindowRecord& r, Events& ev) {
      r.size = {to_u32(size.width * r.scale_factor), to_u32(size.height * r.scale_factor)};
      WindowEvent e;
      e.kind = WindowEventKind::resized;
      e.size = r.size;
      ev.push_back(e);
    });
  }
  core::Status set_min_size(std::optional<LogicalSize> size) override {
    std::string call = size ? fmt::format("set_min_size {}x{}", size->width, size->height) : "set_min_size none";
    return act(call, [size](WindowRecord& r, Events&) { r.min_size = size; });
  }
  core::Status set_position(PhysicalPosition p) override {
    return act(fmt::format("set_position {},{}", p.x, p.y), [p](WindowRecord& r, Events& ev) {
      r.position = p;
      WindowEvent e;
      e.kind = WindowEventKind::moved;
      e.position = p;
      ev.push_back(e);
    });
  }
  core::Status set_always_on_top(bool on) override {
    return act(fmt::format("set_always_on_top {}", on), [on](WindowRecord& r, Events&) { r.always_on_top = on; });
  }
  core::Status set_always_on_bottom(bool on) override {
    return act(fmt::format("set_always_on_bottom {}", on), [on](WindowRecord& r, Events&) { r.always_on_bottom = on; });
  }
  core::Status set_skip_taskbar(bool on) override {
    return act(fmt::format("set_skip_taskbar {}", on), [on](WindowRecord& r, Events&) { r.skip_taskbar = on; });
  }
  core::Status set_decorations(bool on) override {
    return act(fmt::format("set_decorations {}", on), [on](WindowRecord& r, Events&) { r.decorations = on; });
  }
  core::Status set_shadow(bool on) override {
    return act(fmt::format("set_shadow {}", on), [on](WindowRecord& r, Events&) { r.shadow = on; });
  }
  core::Status set_resizable(bool on) override {
    return act(fmt::format("set_resizable {}", on), [on](WindowRecord& r, Events&) { r.resizable = on; });
  }
  core::Status start_dragging() override {
    return act("start_dragging", [](WindowRecord&, Events&) {});
  }
  core::Status start_resize_dragging(ResizeDirection d) override {
    return act(fmt::format("start_resize_dragging {}", direction_name(d)), [](WindowRecord&, Events&) {});
  }
  // The script is stored, not run. Its text goes to rec.scripts; the call log gets the bare word.
  core::Status eval(std::string_view script) override {
    return act("eval", [s = std::string(script)](WindowRecord& r, Events&) { r.scripts.push_back(s); });
  }

  core::Result<bool> is_visible() override {
    return query([](const WindowRecord& r) { return r.visible; });
  }
  core::Result<bool> is_minimized() override {
    return query([](const WindowRecord& r) { return r.minimized; });
  }
  core::Result<bool> is_maximized() override {
    return query([](const WindowRecord& r) { return r.maximized; });
  }
  core::Result<bool> is_focused() override {
    return query([](const WindowRecord& r) { return r.focused; });
  }
  core::Result<bool> is_decorated() override {
    return query([](const WindowRecord& r) { return r.decorations; });
  }
  core::Result<bool> is_always_on_top() override {
    return query([](const WindowRecord& r) { return r.always_on_top; });
  }
  core::Result<std::string> title() override {
    return query([](const WindowRecord& r) { return r.title; });
  }
  core::Result<PhysicalPosition> inner_position() override {
    return query([](const WindowRecord& r) { return r.position; });
  }
  core::Result<PhysicalPosition> outer_position() override {
    return query([](const WindowRecord& r) { return r.position; });
  }
  core::Result<PhysicalSize> inner_size() override {
    return query([](const WindowRecord& r) { return r.size; });
  }
  core::Result<PhysicalSize> outer_size() override {
    return query([](const WindowRecord& r) { return r.size; });
  }
  core::Result<double> scale_factor() override {
    return query([](const WindowRecord& r) { return r.scale_factor; });
  }
  // The window's centre decides, so a window across two monitors counts for the one holding its
  // middle: at x = 1800 and 400 wide the centre is 2000, past the edge of a 1920 wide first
  // monitor. The centre is copied out first, so the window's lock is released before monitor_at()
  // takes the backend's.
  core::Result<std::optional<Monitor>> current_monitor() override {
    auto impl = impl_.lock();
    if (!impl) return std::unexpected(framework_error("the event loop has ended"));
    auto centre = query([](const WindowRecord& r) {
      return CursorPosition{r.position.x + r.size.width / 2.0, r.position.y + r.size.height / 2.0};
    });
    if (!centre) return std::unexpected(centre.error());
    return std::optional<Monitor>(impl->monitor_at(centre->x, centre->y));
  }
  // No native window stands behind a record, so the handle is 0; a destroyed window still gives an
  // error.
  core::Result<std::uint64_t> native_handle() override {
    return query([](const WindowRecord&) { return std::uint64_t{0}; });
  }

 private:
  using Events = std::vector<WindowEvent>;

  static WindowEvent focus_event(bool focused) {
    WindowEvent e;
    e.kind = WindowEventKind::focused;
    e.focused = focused;
    return e;
  }

  // Logs the call and lets f change the record and collect events under one lock, so the log order
  // is the order in which changes were applied. The events are delivered after the lock is
  // released. A refused call leaves no trace in the log.
  template <class F>
  core::Status act(std::string call, F&& f) {
    auto impl = impl_.lock();
    if (!impl || impl->loop.ended()) return std::unexpected(framework_error("the event loop has ended"));
    Events events;
    {
      std::lock_guard lock(st_->mutex);
      if (st_->rec.destroyed) return std::unexpected(framework_error("window not found"));
      st_->rec.calls.push_back(std::move(call));
      f(st_->rec, events);
    }
    for (WindowEvent& e : events) impl->deliver(st_, e);
    return {};
  }

  // The result type is what f returns for a const record. The lambdas return by value, so the
  // caller gets a copy that stays valid after the lock is gone.
  template <class F>
  auto query(F&& f) -> core::Result<decltype(f(std::declval<const WindowRecord&>()))> {
    std::lock_guard lock(st_->mutex);
    if (st_->rec.destroyed) return std::unexpected(framework_error("window not found"));
    return f(st_->rec);
  }

  std::weak_ptr<HeadlessBackend::Impl> impl_;
  std::shared_ptr<WinState> st_;
};

// One object plays all these roles, which is why the accessors return *this. It keeps no state of
// its own; the Impl it refers to owns it and so outlives it.
class HeadlessBackend::Impl::App final : public AppHandle, public Windows, public Clipboard, public Dialogs,
                                         public Notifier, public Opener {
 public:
  explicit App(Impl& impl) : impl_(impl) {}

  void emit_all(std::string_view event, const json::Value& payload) override { impl_.emit({}, event, payload); }
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override {
    impl_.emit(std::string(label), event, payload);
  }
  // The status is stored before the loop is stopped, because run() reads it once the loop has
  // returned.
  void exit(int status) override {
    impl_.exit_status = status;
    impl_.loop.stop();
  }
  MainThread& main_thread() override { return impl_.loop; }
  Runtime& runtime() override { return impl_.runtime; }
  Windows& windows() override { return *this; }
  AssetScope& asset_scope() override { return impl_.scope; }
  Clipboard& clipboard() override { return *this; }
  Dialogs& dialogs() override { return *this; }
  Notifier& notifier() override { return *this; }
  Opener& opener() override { return *this; }

  // Windows
  core::Result<std::shared_ptr<Window>> create(const WindowSpec& spec) override { return impl_.create(spec); }
  // Makes a new handle at each call, so two results for one label are different objects with
  // shared state; compare labels, not pointers.
  std::shared_ptr<Window> get(std::string_view label) override {
    auto st = impl_.find(label);
    if (!st) return nullptr;
    return std::make_shared<HeadlessWindow>(impl_.weak_from_this(), st);
  }
  std::vector<std::string> labels() override {
    std::lock_guard lock(impl_.mutex);
    std::vector<std::string> out;
    for (const auto& w : impl_.windows) out.push_back(w->label);
    return out;
  }
  core::Result<std::optional<Monitor>> primary_monitor() override {
    std::lock_guard lock(impl_.mutex);
    return std::optional<Monitor>(impl_.monitors.front());
  }
  core::Result<std::vector<Monitor>> available_monitors() override {
    std::lock_guard lock(impl_.mutex);
    return impl_.monitors;
  }
  core::Result<std::optional<Monitor>> monitor_from_point(double x, double y) override {
    std::lock_guard lock(impl_.mutex);
    for (const Monitor& m : impl_.monitors) {
      if (contains(m, x, y)) return std::optional<Monitor>(m);
    }
    return std::optional<Monitor>();
  }
  core::Result<CursorPosition> cursor_position() override {
    std::lock_guard lock(impl_.mutex);
    return impl_.cursor;
  }

  // Clipboard
  core::Result<std::optional<std::string>> read_text() override {
    std::lock_guard lock(impl_.mutex);
    // Nothing until the first write; an empty text written later is still a value.
    return impl_.clipboard;
  }
  core::Status write_text(std::string_view text) override {
    std::lock_guard lock(impl_.mutex);
    impl_.clipboard = std::string(text);
    return {};
  }

  // Dialogs
  void open(OpenDialogOptions options,
            std::function<void(core::Result<std::optional<std::vector<std::string>>>)> done) override {
    std::optional<std::vector<std::string>> answer;
    {
      std::lock_guard lock(impl_.mutex);
      impl_.shell_calls.push_back(fmt::format("dialog.open {}", options.title));
      // The exchange leaves nothing behind, so one answer serves one dialog and the next is
      // cancelled unless a test sets another.
      answer = std::exchange(impl_.open_answer, std::nullopt);
    }
    // Posted, so `done` is not called from inside open(). The answer was already taken, so one set
    // from now on goes to a later dialog.
    impl_.loop.post([done = std::move(done), answer = std::move(answer)] { done(answer); });
  }
  void save(SaveDialogOptions options, std::function<void(core::Result<std::optional<std::string>>)> done) override {
    std::optional<std::string> answer;
    {
      std::lock_guard lock(impl_.mutex);
      impl_.shell_calls.push_back(fmt::format("dialog.save {}", options.title));
      answer = std::exchange(impl_.save_answer, std::nullopt);
    }
    impl_.loop.post([done = std::move(done), answer = std::move(answer)] { done(answer); });
  }
  void message(MessageDialogOptions options, std::function<void(core::Result<bool>)> done) override {
    bool answer;
    {
      std::lock_guard lock(impl_.mutex);
      impl_.shell_calls.push_back(fmt::format("dialog.message {}|{}", options.title, options.message));
      // There is no separate cancelled state here: without a set answer the result is false.
      answer = std::exchange(impl_.message_answer, false);
    }
    impl_.loop.post([done = std::move(done), answer] { done(answer); });
  }

  // Notifier
  core::Status notify(std::string_view title, std::string_view body) override {
    std::lock_guard lock(impl_.mutex);
    impl_.shell_calls.push_back(fmt::format("notify {}|{}", title, body));
    return {};
  }

  // Opener
  core::Status open_url(std::string_view url) override {
    // The address is recorded and success reported; no browser is started. notify() and
    // reveal_item_in_dir() work alike.
    std::lock_guard lock(impl_.mutex);
    impl_.shell_calls.push_back(fmt::format("open_url {}", url));
    return {};
  }
  core::Status reveal_item_in_dir(const std::filesystem::path& path) override {
    std::lock_guard lock(impl_.mutex);
    impl_.shell_calls.push_back(fmt::format("reveal_item_in_dir {}", path.string()));
    return {};
  }

 private:
  Impl& impl_;
};

// Members are initialized in the order of their declaration, so options must stay declared before
// runtime, which reads its thread counts from it. weak_from_this() is still empty here; windows,
// which need it, are made later.
HeadlessBackend::Impl::Impl(BackendOptions o, bool s)
    : options(std::move(o)), serve(s), runtime(options.task_threads, options.blocking_threads) {
  app = std::make_unique<App>(*this);
}

// Queues the event when there is a handler. The task shares the window's state, so the event can
// still be handed over after the window has left the list. The handler gets a temporary handle
// that ends with the call; to keep the window it must ask for one by label.
void HeadlessBackend::Impl::deliver(const std::shared_ptr<WinState>& st, WindowEvent ev) {
  if (!options.on_window_event) return;
  std::weak_ptr<Impl> weak = weak_from_this();
  loop.post([weak, st, ev]() mutable {
    auto self = weak.lock();
    if (!self) return;
    HeadlessWindow w(weak, st);
    // By now the sender has returned, so the event must not carry a pointer to a flag of its own.
    // Events sent this way cannot be prevented.
    ev.prevented_ = nullptr;
    self->options.on_window_event(w, ev);
  });
}

// Runs from the loop for a posted close(). The handler is called directly, so its answer is in the
// local flag before the window is removed; without a handler the window goes at once. A second
// request queued before the first took effect finds the window destroyed and stops.
void HeadlessBackend::Impl::deliver_close_request(const std::shared_ptr<WinState>& st) {
  {
    std::lock_guard lock(st->mutex);
    if (st->rec.destroyed) return;
  }
  // The window's mutex is free again at this point. The handler may call methods of the window,
  // which lock it, and the mutex is not recursive.
  bool prevented = false;
  if (options.on_window_event) {
    HeadlessWindow w(weak_from_this(), st);
    WindowEvent ev;
    ev.kind = WindowEventKind::close_requested;
    ev.prevented_ = &prevented;
    options.on_window_event(w, ev);
  }
  if (!prevented) remove(st);
}

// Tests and sets the destroyed flag under one lock, so of two callers one goes on and the
// destroyed event is posted once. Visibility and focus are cleared without events of their own.
void HeadlessBackend::Impl::remove(const std::shared_ptr<WinState>& st) {
  {
    std::lock_guard lock(st->mutex);
    if (st->rec.destroyed) return;
    st->rec.destroyed = true;
    st->rec.visible = false;
    st->rec.focused = false;
  }
  {
    std::lock_guard lock(mutex);
    std::erase(windows, st);
  }
  gate.remove_window(st->label);
  if (!options.on_window_event) return;
  std::weak_ptr<Impl> weak = weak_from_this();
  // The list has dropped the window, so the task keeps its state alive. In this handler label()
  // still works, while commands and getters answer that the window is not found.
  loop.post([weak, st] {
    auto self = weak.lock();
    if (!self) return;
    HeadlessWindow w(weak, st);
    WindowEvent ev;
    ev.kind = WindowEventKind::destroyed;
    self->options.on_window_event(w, ev);
  });
}

// The record is filled before the state enters the list, where no other thread can reach it yet,
// so its own mutex is not taken. A refused window leaves nothing behind.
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
  r.calls.push_back("create");
  std::shared_ptr<WinState> unfocus;
  {
    std::lock_guard lock(mutex);
    // The search and the push_back below share one lock, so two threads cannot both add the same
    // label.
    for (const auto& w : windows) {
      if (w->label == spec.label) {
        return std::unexpected(framework_error(fmt::format("a window with label `{}` already exists", spec.label)));
      }
    }
    // The first monitor gives the scale factor wherever the window is placed: 800x600 logical at
    // 2.0 becomes 1600x1200 physical. A position in the spec is scaled too, but not offset by the
    // monitor's own position.
    const Monitor& m = monitors.front();
    r.scale_factor = m.scale_factor;
    r.size = {to_u32(spec.width * r.scale_factor), to_u32(spec.height * r.scale_factor)};
    if (spec.position) {
      r.position = {to_i32(spec.position->x * r.scale_factor), to_i32(spec.position->y * r.scale_factor)};
    } else {
      // Windows without a position are cascaded: 32,32 for the first on the default monitor, 64,64
      // for the second. The count is of open windows, so a place can be given again after one
      // closes.
      auto n = static_cast<std::int32_t>(windows.size());
      r.position = {m.work_position.x + 32 * (n + 1), m.work_position.y + 32 * (n + 1)};
    }
    windows.push_back(st);
  }
  // Must come after the lock above is released, since set_focus() takes the same mutex. It adds
  // "set_focus" to the log after "create" and takes the focus from the other windows.
  if (spec.visible && spec.focus) {
    HeadlessWindow w(weak_from_this(), st);
    (void)w.set_focus();
  }
  if (serve) {
    // The address names the window by the token from the gate, not by its label. It is stored
    // before it is announced, so whoever reads the announcement can already get it from
    // window_url().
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

void HeadlessBackend::Impl::announce(std::string_view label, const std::string& url) {
  json::Writer w;
  w.begin_object().key("label").string(label).key("url").string(url).end_object();
  std::string line = w.take() + "\n";
  // The file is opened and closed for each window, so its line is written out before create()
  // returns. If the variable is unset or empty, or the file cannot be opened, the line goes to
  // standard output, flushed at once because output to a pipe is otherwise buffered.
  if (const char* file = std::getenv("ZINDLE_VELLIX_HEADLESS_URLS"); file && *file) {
    if (std::FILE* f = std::fopen(file, "a")) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
      return;
    }
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Logs the event and, when there is a server, sends the pages an object with the keys "event" and
// "payload". The target is handed over beside that text, not inside it. The log's lock is released
// before sending.
void HeadlessBackend::Impl::emit(std::string target, std::string_view event, const json::Value& payload) {
  {
    std::lock_guard lock(mutex);
    emitted.push_back(EmittedEvent{target, std::string(event), payload});
  }
  if (!server) return;
  json::Writer w;
  w.begin_object().key("event").string(event).key("payload").value(payload).end_object();
  server->send_event(target, w.take());
}

// ---- HeadlessBackend ----

HeadlessBackend::HeadlessBackend(BackendOptions options, bool serve)
    : impl_(std::make_shared<Impl>(std::move(options), serve)) {}

// The server goes first because it posts requests to the loop. After a finished run() it has been
// stopped once already, so its stop() has to bear a second call.
HeadlessBackend::~HeadlessBackend() {
  if (impl_->server) impl_->server->stop();
  impl_->loop.stop();
  impl_->runtime.shutdown();
}

AppHandle& HeadlessBackend::app() { return *impl_->app; }

// Blocks until the loop is stopped. Returns 101 when the server, a window or the setup fails,
// otherwise the status given to exit(), which is 0 at first.
int HeadlessBackend::run(std::function<core::Status(AppHandle&)> setup) {
  Impl& impl = *impl_;
  if (impl.serve) {
    // Impl owns the server, which stores these callbacks; strong references in them would form a
    // cycle and keep both alive.
    std::weak_ptr<Impl> weak = impl_;
    impl.server = std::make_unique<LoopbackServer>(
        impl.gate,
        [weak](WebRequest req, WebResponder respond) {
          auto self = weak.lock();
          if (!self || !self->options.handler) return;
          // Requests are handled from the loop, like window events. The backend is looked up again
          // inside the task because it may have gone while the task waited.
          self->loop.post([weak, req = std::move(req), respond = std::move(respond)]() mutable {
            if (auto s = weak.lock()) s->options.handler->handle(*s->app, std::move(req), std::move(respond));
          });
        },
        [weak](std::string_view label) -> std::string {
          // Maps a label to the path of its page by putting a slash before the spec's url:
          // index.html becomes /index.html. A label without an open window gives the root.
          auto self = weak.lock();
          if (!self) return "/";
          auto st = self->find(label);
          if (!st) return "/";
          std::lock_guard lock(st->mutex);
          return "/" + st->rec.spec.url;
        });
    // Comes before the windows are created, because their addresses are built from the gate's
    // origin.
    auto port = impl.server->start();
    if (!port) {
      std::fprintf(stderr, "failed to start the loopback server: %s\n", core::to_string(port.error()).c_str());
      return 101;
    }
  }
  // A failure ends run() before the loop starts. Windows made so far stay in the list, and the
  // destructor stops the server.
  for (const WindowSpec& spec : impl.options.windows) {
    if (auto w = impl.create(spec); !w) {
      std::fprintf(stderr, "failed to create window %s: %s\n", spec.label.c_str(),
                   core::to_string(w.error()).c_str());
      return 101;
    }
  }
  // Posted rather than called, so that setup runs from the loop, with the configured windows
  // already there and their first focus events queued ahead of it. Its failure goes through
  // exit(), so run() ends the usual way with 101.
  impl.loop.post([&impl, setup = std::move(setup)] {
    if (!setup) return;
    auto st = setup(*impl.app);
    if (!st) {
      std::fprintf(stderr, "Failed to setup app: %s\n", core::to_string(st.error()).c_str());
      impl.app->exit(101);
    }
  });
  impl.loop.run();
  if (impl.server) impl.server->stop();
  return impl.exit_status;
}

// Gives a copy taken under the lock, which later calls do not change. A removed window is no
// longer found, so the answer is nothing rather than a record with `destroyed` set.
std::optional<WindowRecord> HeadlessBackend::record(std::string_view label) const {
  std::shared_ptr<WinState> st = impl_->find(label);
  if (!st) return std::nullopt;
  std::lock_guard lock(st->mutex);
  return st->rec;
}

std::vector<EmittedEvent> HeadlessBackend::emitted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->emitted;
}

// Open windows keep their scale factor, size and position and get no event; windows created later
// start from the new first monitor.
void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) {
  if (monitors.empty()) monitors.push_back(default_monitor());
  std::lock_guard lock(impl_->mutex);
  impl_->monitors = std::move(monitors);
}

void HeadlessBackend::set_cursor(CursorPosition position) {
  std::lock_guard lock(impl_->mutex);
  impl_->cursor = position;
}

// The physical size follows the factor so that the logical size stays the same, apart from
// rounding: 800x600 at 1.0 becomes 1200x900 at 1.5. The position stays. One scale_changed event
// carries the new size, with no resized event beside it and no entry in the call log. An unknown
// label is ignored.
void HeadlessBackend::set_scale_factor(std::string_view label, double scale) {
  auto st = impl_->find(label);
  if (!st) return;
  WindowEvent ev;
  ev.kind = WindowEventKind::scale_changed;
  {
    std::lock_guard lock(st->mutex);
    // Needs the old factor, so it is computed before the next line overwrites it.
    double ratio = scale / st->rec.scale_factor;
    st->rec.scale_factor = scale;
    st->rec.size = {to_u32(st->rec.size.width * ratio), to_u32(st->rec.size.height * ratio)};
    ev.size = st->rec.size;
    ev.scale_factor = scale;
  }
  impl_->deliver(st, ev);
}

// One answer is held at a time: setting another before a dialog opens replaces it, and nullopt
// takes it back.
void HeadlessBackend::set_open_dialog_answer(std::optional<std::vector<std::string>> paths) {
  std::lock_guard lock(impl_->mutex);
  impl_->open_answer = std::move(paths);
}

void HeadlessBackend::set_save_dialog_answer(std::optional<std::string> path) {
  std::lock_guard lock(impl_->mutex);
  impl_->save_answer = std::move(path);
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
  return it == impl_->urls.end() ? std::string() : it->second;
}

std::string HeadlessBackend::origin() const { return impl_->gate.origin(); }

}  // namespace zv::platform::headless

namespace zv::platform {

// A backend made here serves its pages; for records alone, HeadlessBackend is constructed directly
// with `serve` false. The server is not started yet, so a failure to start shows in run(), not in
// this result.
core::Result<std::unique_ptr<Backend>> create_headless_backend(BackendOptions options) {
  return std::unique_ptr<Backend>(std::make_unique<headless::HeadlessBackend>(std::move(options), true));
}

}  // namespace zv::platform
