// The Window interface over one headless window record: every operation is
// applied to the record and written to its call log; events go to the
// backend's handler on its loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/headless/state.h"

namespace zv::platform::headless {

namespace detail {

// The names go into the call log through start_resize_dragging(). A value outside the enumerators
// gives "?".
const char* direction_name(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::east:
      return "East";
    case ResizeDirection::north:
      return "North";
    case ResizeDirection::north_east:
      return "NorthEast";
    case ResizeDirection::north_west:
      return "NorthWest";
    case ResizeDirection::south:
      return "South";
    case ResizeDirection::south_east:
      return "SouthEast";
    case ResizeDirection::south_west:
      return "SouthWest";
    case ResizeDirection::west:
      return "West";
  }
  return "?";
}

}  // namespace detail

// A light handle over a shared WinState; several handles may exist for one window. Changes go
// through act(), which logs the call, edits the record and then delivers events, and reads go
// through query(), which logs nothing. The record outlives the backend's list of windows for as
// long as a handle holds it, so both check its destroyed flag.
class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(std::weak_ptr<HeadlessBackend::Impl> impl, std::shared_ptr<WinState> st)
      : impl_(std::move(impl)), st_(std::move(st)) {}

  const std::string& label() const override { return st_->label; }

  core::Status show() override {
    return act("show", [](WindowRecord& r, Events&) { r.visible = true; });
  }
  // Leaves the same record as show(), and neither touches the focus; only the logged name tells
  // them apart.
  core::Status show_inactive() override {
    return act("show_inactive", [](WindowRecord& r, Events&) { r.visible = true; });
  }
  core::Status hide() override {
    return act("hide", [](WindowRecord& r, Events& ev) {
      r.visible = false;
      // The event depends on the old focus state, so it is queued before the flag is cleared.
      // Hiding a window without the focus sends nothing.
      if (r.focused) ev.push_back(focus_event(false));
      r.focused = false;
    });
  }
  core::Status set_focus() override {
    auto impl = impl_.lock();
    if (!impl) return std::unexpected(framework_error("the event loop has ended"));
    // The previously focused window loses the focus.
    std::vector<std::shared_ptr<WinState>> others;
    {
      std::lock_guard lock(impl->mutex);
      // Works on a copy of the list, so the backend's mutex is not held while each window is
      // locked and its event delivered.
      others = impl->windows;
    }
    // Runs before this window's own change, so the loss of focus is delivered ahead of the gain.
    // The flag is read and cleared under that window's lock, and the event follows once it is
    // released.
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
      // A window that already has the focus logs the call but sends no second event.
      if (!r.focused) ev.push_back(focus_event(true));
      r.focused = true;
    });
  }
  // The record's state is left alone here; the log entry is the only effect.
  core::Status raise() override {
    return act("raise", [](WindowRecord&, Events&) {});
  }
  core::Status minimize() override {
    return act("minimize", [](WindowRecord& r, Events&) { r.minimized = true; });
  }
  core::Status unminimize() override {
    return act("unminimize", [](WindowRecord& r, Events&) { r.minimized = false; });
  }
  core::Status maximize() override {
    return act("maximize", [](WindowRecord& r, Events&) { r.maximized = true; });
  }
  core::Status unmaximize() override {
    return act("unmaximize", [](WindowRecord& r, Events&) { r.maximized = false; });
  }
  core::Status toggle_maximize() override {
    return act("toggle_maximize", [](WindowRecord& r, Events&) { r.maximized = !r.maximized; });
  }
  // Only asks for the close: the request is posted to the loop, so this returns before it is
  // delivered, even when called on the main thread. The window is still open at that point. A
  // destroyed window fails in act() and posts nothing.
  core::Status close() override {
    auto impl = impl_.lock();
    if (!impl || impl->loop.ended()) return std::unexpected(framework_error("the event loop has ended"));
    if (auto st = act("close", [](WindowRecord&, Events&) {}); !st) return st;
    auto self = st_;
    // The loop is a member of Impl, so a strong pointer in its queue would let the backend keep
    // itself alive.
    std::weak_ptr<HeadlessBackend::Impl> weak = impl_;
    impl->loop.post([weak, self] {
      if (auto i = weak.lock()) i->deliver_close_request(self);
    });
    return {};
  }
  // Removes the window at once, without the queued request that close() makes. act() comes first
  // so that the call is in the log and a window already marked destroyed returns an error instead
  // of being removed again.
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
  // The resized event is sent even when the size stays the same.
  core::Status set_size(PhysicalSize size) override {
    return act(fmt::format("set_size {}x{}", size.width, size.height), [size](WindowRecord& r, Events& ev) {
      r.size = size;
      WindowEvent e;
      e.kind = WindowEventKind::resized;
      e.size = size;
      ev.push_back(e);
    });
  }
  core::Status set_logical_size(LogicalSize size) override {
    return act(fmt::format("set_logical_size {}x{}", size.width, size.height), [size](WindowRecord& r, Events& ev) {
      // The log keeps the logical numbers, while the record and the event carry physical ones:
      // 800x600 at a scale factor of 1.5 is logged as 800x600 and stored as 1200x900.
      r.size = {to_u32(size.width * r.scale_factor), to_u32(size.height * r.scale_factor)};
      WindowEvent e;
      e.kind = WindowEventKind::resized;
      e.size = r.size;
      ev.push_back(e);
    });
  }
  // An empty optional clears the minimum and is logged as "none". The current size is not adjusted
  // to a new minimum.
  core::Status set_min_size(std::optional<LogicalSize> size) override {
    std::string call = size ? fmt::format("set_min_size {}x{}", size->width, size->height) : "set_min_size none";
    return act(call, [size](WindowRecord& r, Events&) { r.min_size = size; });
  }
  // As with set_size(), the event is sent even if the position does not change.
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
  // Independent of set_always_on_top(): setting one flag does not clear the other.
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
  // Nothing moves; a test that needs a new position has to call set_position().
  core::Status start_dragging() override {
    return act("start_dragging", [](WindowRecord&, Events&) {});
  }
  core::Status start_resize_dragging(ResizeDirection d) override {
    return act(fmt::format("start_resize_dragging {}", detail::direction_name(d)), [](WindowRecord&, Events&) {});
  }
  // The script is not run. Its text is appended to the record's scripts, and the call log holds
  // just "eval" without it.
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
  // The record has one position and one size and no frame around them, so the inner and outer
  // values are equal, with or without decorations.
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
  core::Result<std::optional<Monitor>> current_monitor() override {
    auto impl = impl_.lock();
    if (!impl) return std::unexpected(framework_error("the event loop has ended"));
    // Looks up the monitor under the window's centre: a window at 100,50 of size 800x600 gives the
    // point 500,350. Dividing by 2.0 keeps the half pixel of an odd size. query() has released the
    // window's lock before monitor_at() takes the backend's, so the two are not nested.
    auto centre = query([](const WindowRecord& r) {
      return CursorPosition{r.position.x + r.size.width / 2.0, r.position.y + r.size.height / 2.0};
    });
    if (!centre) return std::unexpected(centre.error());
    // Never empty, since monitor_at() falls back to the first monitor when the centre lies outside
    // all of them.
    return std::optional<Monitor>(impl->monitor_at(centre->x, centre->y));
  }
  core::Result<std::uint64_t> native_handle() override {
    // There is no native window, so the handle is 0; a destroyed window still returns an error.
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

  // The common path of the changing operations. It fails when the backend is gone, its loop has
  // ended or the window is destroyed, and in these cases nothing is logged or changed. Otherwise
  // the call is logged and `f` edits the record under one lock, so the log order matches the order
  // of the changes. `f` must not call back into this window, because the mutex is not recursive.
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
    // Delivered after the lock is released, in the order `f` queued them, so that whatever handles
    // an event can use this window without a deadlock.
    for (WindowEvent& e : events) impl->deliver(st_, e);
    return {};
  }

  // Reads under the record's lock. It does not need the backend, so reads still work after the
  // loop has ended. The getters' lambdas return copies, so nothing refers to the record once the
  // lock is released.
  template <class F>
  auto query(F&& f) -> core::Result<decltype(f(std::declval<const WindowRecord&>()))> {
    std::lock_guard lock(st_->mutex);
    if (st_->rec.destroyed) return std::unexpected(framework_error("window not found"));
    return f(st_->rec);
  }

  // Weak, so a handle that is kept too long does not keep the backend alive; methods that need the
  // backend lock it first and report an ended loop if that fails.
  std::weak_ptr<HeadlessBackend::Impl> impl_;
  std::shared_ptr<WinState> st_;
};

}  // namespace zv::platform::headless
