/*
 * Opens, reuses, places and closes the calendar tile and the small dialogs, each found again by
 * its fixed label. A dialog that is already open gets its new target or alerts as an event, while
 * a new one is created hidden, placed and only then shown. The reminder alerts themselves live in
 * DesktopState, which outlasts any one pop-up, together with a flag saying that the pop-up has
 * been asked to close.
 */
#include "desktop/windows/dialog_windows.h"

#include "desktop/desktop_state.h"
#include "desktop/tiles/tile_files.h"
#include "desktop/tiles/tile_geometry.h"
#include "desktop/tiles/tile_layers.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/window_factory.h"

namespace zv::desktop::windows {

namespace {

// A failed query and a missing primary monitor both come out as nullopt, so the placement
// functions have a single fallback case to handle.
std::optional<platform::Monitor> primary_monitor(platform::AppHandle& app) {
  auto m = app.windows().primary_monitor();
  if (!m) return std::nullopt;
  return *m;
}

platform::WindowSpec dialog_spec(std::string label, std::string url, std::string title, double width, double height) {
  platform::WindowSpec s;
  s.label = std::move(label);
  s.url = std::move(url);
  s.title = std::move(title);
  s.width = width;
  s.height = height;
  s.resizable = false;
  // Hidden until create_placed has applied the rectangle, so the window does not appear first at
  // another place or size.
  s.visible = false;
  s.transparent = true;
  s.decorations = false;
  s.always_on_top = true;
  s.skip_taskbar = true;
  s.shadow = false;
  return s;
}

// The order is create, place, show. With activate false the window is shown through show_inactive,
// which the pop-up needs so as not to interrupt typing elsewhere.
core::Result<std::shared_ptr<platform::Window>> create_placed(platform::AppHandle& app,
                                                              const platform::WindowSpec& spec,
                                                              const WindowBounds& rect, bool activate) {
  auto created = app.windows().create(spec);
  if (!created) return std::unexpected(created.error());
  if (auto st = apply_bounds(**created, rect); !st) return std::unexpected(st.error());
  if (auto st = activate ? (*created)->show() : (*created)->show_inactive(); !st) return std::unexpected(st.error());
  return *created;
}

}  // namespace

// Bounds given by the caller win, then the recorded rectangle moved onto the present monitors.
// With neither, rect stays empty and only the size from surface_size_for is passed on.
core::Result<std::string> open_calendar_window(platform::AppHandle& app, std::optional<WindowBounds> bounds) {
  const std::string label = "tile-calendar";
  tiles::SurfaceSize size = tiles::surface_size_for(app, label);
  std::optional<WindowBounds> rect = bounds;
  if (!rect) {
    if (auto dir = tiles::tile_data_dir()) {
      auto records = tiles::load_tile_windows(*dir);
      // Recorded on the screens there were then.
      if (auto it = records.find(label); it != records.end()) rect = tiles::on_screen_now(app, it->second.expanded);
    }
  }
  return ensure_window(
      app, label,
      tiles::surface_window_spec(label, page_address("calendar"), WindowKind::calendar, size, "calendar-window", rect));
}

// The bounds are recorded before the close, while the window can still be asked for them. The
// bounds argument matters only when the calendar is opened.
core::Result<bool> toggle_calendar_window(platform::AppHandle& app, std::optional<WindowBounds> bounds) {
  if (auto w = app.windows().get("tile-calendar")) {
    tiles::remember_tile_bounds(app, "tile-calendar");
    if (auto st = w->close(); !st) return std::unexpected(st.error());
    return false;
  }
  auto opened = open_calendar_window(app, bounds);
  if (!opened) return std::unexpected(opened.error());
  return true;
}

core::Status open_todo_editor_window(platform::AppHandle& app, std::string_view date,
                                     const std::optional<std::string>& todo_id,
                                     const std::optional<std::string>& end_date) {
  const std::string label = "calendar-todo-editor";
  if (auto w = app.windows().get(label)) {
    // The event carries all three members each time, with null for an absent id or end date, so a
    // value from the previous target can be told from none. The page address below leaves absent
    // ones out instead.
    auto text_or_null = [](const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); };
    json::Value target = json::Value::object();
    target.push_member("date", json::Value(date));
    target.push_member("todoId", text_or_null(todo_id));
    target.push_member("endDate", text_or_null(end_date));
    app.emit_to(label, "calendar-editor-target", target);
    (void)w->unminimize();
    (void)w->show();
    (void)w->set_focus();
    return {};
  }
  std::vector<std::pair<std::string, std::string>> params{{"date", std::string(date)}};
  if (todo_id) params.emplace_back("todoId", *todo_id);
  if (end_date) params.emplace_back("endDate", *end_date);
  auto w = create_placed(app, dialog_spec(label, page_address("todo-editor", params), "待办", 420, 640),
                         tiles::centered_dialog_rect(primary_monitor(app), 640), true);
  if (!w) return std::unexpected(w.error());
  (void)(*w)->set_focus();
  return {};
}

// On a 1920 by 1040 work area at (0, 0) with scale 1 this gives x = 1920 - 16 - 330 = 1574 and y =
// 1040 - 16 - 200 = 824. At scale 1.5 the size becomes 495 by 300 and the margin 24.
WindowBounds reminder_popup_rect(const std::optional<platform::Monitor>& primary) {
  if (!primary) return WindowBounds{200, 200, 330, 200};
  const double s = primary->scale_factor;
  std::uint32_t w = physical_size(330, s), h = physical_size(200, s), m = physical_size(16, s);
  const auto& wp = primary->work_position;
  const auto& ws = primary->work_size;
  // The sum starts from a double, so a monitor left of or above the origin gives a negative
  // coordinate instead of unsigned wrap-around.
  return WindowBounds{platform::to_i32(double(wp.x) + ws.width - m - w),
                      platform::to_i32(double(wp.y) + ws.height - m - h), w, h};
}

core::Status show_reminder_popup(platform::AppHandle& app, const std::vector<services::ReminderAlert>& alerts) {
  // On the main loop, so that the show and a close of the pop-up (asked for
  // there, and carried out there) never interleave.
  if (!app.main_thread().is_main_thread()) {
    // Preset to an error that remains if the main thread never runs the call. The lambda writes to
    // this local by reference, and the nested call takes the main-thread path below.
    core::Status out = std::unexpected(core::app_error_from_framework("the event loop has ended"));
    (void)app.main_thread().call([&] { out = show_reminder_popup(app, alerts); });
    return out;
  }
  auto state = app.state<DesktopState>();
  // Merged before the window is looked up, so the alerts are already in the state when a new
  // pop-up's page asks for them; its address carries none. Without a state only the alerts passed
  // in are used.
  std::vector<services::ReminderAlert> merged = state ? state->merge_reminder_alerts(alerts) : alerts;
  WindowBounds rect = reminder_popup_rect(primary_monitor(app));
  const std::string label = "reminder-popup";
  auto w = app.windows().get(label);
  // A pop-up asked to close is gone as soon as its queued close runs: the
  // alerts go to a new pop-up instead, which needs the label now.
  if (w && state && state->reminder_popup_closing()) {
    (void)w->destroy();
    // Looked up again after the destroy: a null result leads to the creation branch, where the
    // same label is used anew.
    w = app.windows().get(label);
  }
  if (!w) {
    // Cleared before the new pop-up exists; a flag left set would make the next alert destroy this
    // fresh window.
    if (state) state->set_reminder_popup_closing(false);
    platform::WindowSpec spec = dialog_spec(label, page_address("reminder"), "待办提醒", 330, 200);
    spec.focus = false;
    auto made = create_placed(app, spec, rect, false);
    if (!made) return std::unexpected(made.error());
    return {};
  }
  (void)w->unminimize();
  (void)w->set_always_on_top(true);
  // Placed again on each reuse, since the primary monitor or its scale may have changed since the
  // pop-up was made.
  if (auto st = apply_bounds(*w, rect); !st) return st;
  (void)w->show_inactive();
  // The event holds the whole merged list, not just the alerts of this call.
  json::Value list = json::Value::array();
  for (const auto& a : merged) {
    json::Value item = json::Value::object();
    item.push_member("id", json::Value(a.id));
    item.push_member("text", json::Value(a.text));
    list.push_back(std::move(item));
  }
  app.emit_to(label, "reminder-alerts-changed", list);
  return {};
}

std::vector<services::ReminderAlert> reminder_popup_alerts(platform::AppHandle& app) {
  auto state = app.state<DesktopState>();
  return state ? state->reminder_alerts() : std::vector<services::ReminderAlert>{};
}

// Alerts are emptied even when no pop-up is open, so old ones do not return with the next
// reminder. The closing flag is set before the close is requested, so a show that comes in between
// replaces the window instead of filling one about to vanish.
void close_reminder_popup(platform::AppHandle& app) {
  auto state = app.state<DesktopState>();
  if (state) state->set_reminder_alerts({});
  if (auto w = app.windows().get("reminder-popup")) {
    if (state) state->set_reminder_popup_closing(true);
    (void)w->close();
  }
}

core::Status open_reminder_picker_window(platform::AppHandle& app, std::string_view todo_id) {
  const std::string label = "reminder-picker";
  // Computed for both paths, so a reused picker also returns to the centre at its starting height
  // of 660, whatever fit_reminder_picker_window had made of it.
  WindowBounds rect = tiles::centered_dialog_rect(primary_monitor(app), 660);
  if (auto w = app.windows().get(label)) {
    app.emit_to(label, "reminder-picker-target", json::Value(todo_id));
    (void)w->unminimize();
    (void)w->set_always_on_top(true);
    if (auto st = apply_bounds(*w, rect); !st) return st;
    (void)w->show();
    (void)w->set_focus();
    return {};
  }
  auto w = create_placed(
      app,
      dialog_spec(label, page_address("reminder-picker", {{"todoId", std::string(todo_id)}}), "设置提醒", 400, 660),
      rect, true);
  if (!w) return std::unexpected(w.error());
  (void)(*w)->set_focus();
  return {};
}

// Without an open picker this succeeds and does nothing. The whole rectangle is computed anew from
// the height, so the dialog stays centred as it grows or shrinks.
core::Status fit_reminder_picker_window(platform::AppHandle& app, double height) {
  auto w = app.windows().get("reminder-picker");
  if (!w) return {};
  return apply_bounds(*w, tiles::centered_dialog_rect(primary_monitor(app), height));
}

}  // namespace zv::desktop::windows
