/*
 * Fills the table with the rows for start-up, shortcuts, tiles, capsules, reminders, dialogs and
 * quitting. The bodies mainly forward decoded arguments to the desktop functions, which reach
 * windows and state through the AppHandle. A row acts either on the calling window, whose label
 * the bridge supplies, or on a label given as an argument. What a body returns decides the answer:
 * nothing becomes null, a value is encoded and an error rejects the call.
 */
#include <fmt/format.h>

#include "app/commands.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/quit.h"
#include "desktop/shell/shell_shortcuts.h"
#include "desktop/shell/shell_state.h"
#include "desktop/shell/startup_file.h"
#include "desktop/tiles/capsules.h"
#include "desktop/tiles/layer_log.h"
#include "desktop/tiles/tile_files.h"
#include "desktop/tiles/tile_layers.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/window_bounds.h"
#include "desktop/windows/dialog_windows.h"
#include "desktop/windows/main_window.h"
#include "desktop/windows/notepad_windows.h"
#include "platform/app_handle.h"
#include "platform/sound.h"
#include "services/todos/todo_records.h"

namespace zv::app {

namespace {

using desktop::WindowBounds;
using Bounds = std::optional<WindowBounds>;

// Shared by the rows that open or toggle a window; params copies it into each row. Absent or null
// bounds reach the body as an empty optional, while malformed ones reject the call before a window
// is touched.
const auto kBounds = opt_record<WindowBounds>{"bounds", desktop::read_window_bounds};

core::AppError window_not_found(std::string_view label) {
  return core::app_error_from_framework(fmt::format("window `{}` not found", label));
}

// Shifts the window by an offset in unscaled units and then starts the drag. With scale 1.5, an
// outer position of (100, 200) and an offset of (10, -4), the window moves to (115, 194). Each
// step returns its own error, so a drag starts only after all earlier steps have succeeded.
core::Status drag_with_offset(platform::AppHandle* app, const std::string& label, double dx, double dy) {
  auto w = app->windows().get(label);
  if (!w) return std::unexpected(window_not_found(label));
  auto scale = w->scale_factor();
  if (!scale) return std::unexpected(scale.error());
  auto pos = w->outer_position();
  if (!pos) return std::unexpected(pos.error());
  // The sum is made in 64 bits, so a position near the 32-bit limit does not wrap when the offset
  // is added; to_i32 narrows it afterwards.
  std::int64_t x = std::int64_t(pos->x) + platform::to_i32(dx * *scale);
  std::int64_t y = std::int64_t(pos->y) + platform::to_i32(dy * *scale);
  // The move has to come before start_dragging, so that the drag begins from the shifted position.
  if (auto st = w->set_position({platform::to_i32(double(x)), platform::to_i32(double(y))}); !st) return st;
  return w->start_dragging();
}

}  // namespace

// Rows that take app_handle need an Invocation whose `app` is set: the decoder passes the pointer
// on as it is, and the bodies dereference it.
void register_desktop_commands(CommandTable& table) {
  table.add_sync("take_startup_file", params(), [] { return desktop::shell::take_startup_file_path(); });
  table.add_sync("take_startup_events", params(app_handle{}),
                 [](platform::AppHandle* app) { return desktop::shell::take_startup_events(*app); });

  table.add_sync("global_shortcut_check", params(app_handle{}, text{"shortcut"}),
                 [](platform::AppHandle* app, const std::string& shortcut) {
                   return desktop::shell::check_global_shortcut(*app, shortcut);
                 });

  // A web view without a window label is rejected before recording begins. The matching stop row
  // takes no label, so it does not depend on which window calls it.
  table.add_sync("start_shortcut_recording", params(app_handle{}, calling_window{}),
                 [](platform::AppHandle* app, const std::string& label) {
                   return desktop::shell::begin_shortcut_recording(*app, label);
                 });

  table.add_sync("stop_shortcut_recording", params(app_handle{}),
                 [](platform::AppHandle* app) { return desktop::shell::finish_shortcut_recording(*app); });

  table.add_sync("snapshot_tile_windows", params(app_handle{}),
                 [](platform::AppHandle* app) { desktop::tiles::snapshot_tile_windows(*app); });

  // Both offsets are required and must be JSON numbers; the text "10" is rejected as a wrong type.
  table.add_sync("start_window_drag_with_offset", params(app_handle{}, calling_window{}, number{"dx"}, number{"dy"}),
                 [](platform::AppHandle* app, const std::string& label, double dx, double dy) {
                   return drag_with_offset(app, label, dx, dy);
                 });

  table.add_sync("set_window_tile_surface", params(app_handle{}, text{"windowLabel"}, flag{"isTile"}),
                 [](platform::AppHandle* app, const std::string& label, bool is_tile) {
                   // Without a registered DesktopState nothing is marked and the row still answers
                   // null. The label is an argument, so one window can mark another.
                   if (auto state = app->state<desktop::DesktopState>()) state->mark_tile_surface(label, is_tile);
                 });

  table.add_sync("tile_layer_get", params(text{"noteId"}), [](const std::string& key) {
    return std::string(desktop::tiles::layer_word(desktop::tiles::get_tile_layer(key)));
  });

  // The `noteId` argument serves as the layer's key, as in tile_layer_get. A layer that the reader
  // refuses rejects the call before anything is set, and a missing `windowLabel` is passed on as
  // an empty optional.
  table.add_sync(
      "tile_layer_set",
      params(app_handle{}, text{"noteId"},
             record<desktop::tiles::TileLayer>{"layer", desktop::tiles::read_tile_layer_argument},
             opt_text{"windowLabel"}),
      [](platform::AppHandle* app, const std::string& key, desktop::tiles::TileLayer layer,
         const std::optional<std::string>& label) { desktop::tiles::set_tile_layer(*app, key, layer, label); });

  table.add_sync("tile_paint_report", params(text{"label"}, text{"stage"}),
                 [](const std::string& label, const std::string& stage) {
                   // Label `a` and stage `b` give the line "--- tile_paint label=a stage=b". If
                   // either argument is missing, the call is rejected and nothing is logged.
                   desktop::tiles::append_layer_log(fmt::format("--- tile_paint label={} stage={}", label, stage));
                 });

  table.add_async("restore_tile_windows", params(app_handle{}, opt_record<std::uint64_t>{"delayMs", json::read_u64}),
                  [](platform::AppHandle* app, const std::optional<std::uint64_t>& delay) {
                    // The calendar window's opener is passed in as a function, which leaves it to
                    // restore_tile_windows whether and when to call it.
                    return desktop::tiles::restore_tile_windows(*app, delay, desktop::windows::open_calendar_window);
                  });

  // The main window's answer to a quit its editors could not save for: ask them again, or end now.
  table.add_sync("quit_application", params(app_handle{}, opt_record<bool>{"skipSave", json::read_bool}),
                 [](platform::AppHandle* app, const std::optional<bool>& skip_save) {
                   // Absent, null and false all take the ordinary quit; only an explicit true ends
                   // without saving.
                   if (skip_save.value_or(false)) {
                     desktop::shell::quit_without_saving(*app);
                   } else {
                     desktop::shell::quit_application(*app);
                   }
                 });

  table.add_async("list_open_note_tiles", params(app_handle{}),
                  [](platform::AppHandle* app) { return desktop::tiles::open_note_tile_ids(*app); });

  // Parameters are decoded from left to right, so when both are wrong the rejection names `noteId`
  // and not `bounds`.
  table.add_async("open_tile_window", params(app_handle{}, text{"noteId"}, kBounds),
                  [](platform::AppHandle* app, const std::string& id, const Bounds& bounds) {
                    return desktop::tiles::open_note_tile(*app, id, bounds, false);
                  });

  table.add_async("toggle_tile_window", params(app_handle{}, text{"noteId"}, kBounds),
                  [](platform::AppHandle* app, const std::string& id, const Bounds& bounds) {
                    return desktop::tiles::toggle_note_tile(*app, id, bounds);
                  });

  table.add_async(
      "toggle_todo_tile_window", params(app_handle{}, kBounds),
      [](platform::AppHandle* app, const Bounds& bounds) { return desktop::tiles::toggle_todo_tile(*app, bounds); });

  table.add_async("toggle_calendar_window", params(app_handle{}, kBounds),
                  [](platform::AppHandle* app, const Bounds& bounds) {
                    return desktop::windows::toggle_calendar_window(*app, bounds);
                  });

  table.add_async("open_calendar_todo_editor",
                  params(app_handle{}, text{"date"}, opt_text{"todoId"}, opt_text{"endDate"}),
                  [](platform::AppHandle* app, const std::string& date, const std::optional<std::string>& todo,
                     const std::optional<std::string>& end) {
                    return desktop::windows::open_todo_editor_window(*app, date, todo, end);
                  });

  // The list is read as one argument, so an alert that the reader refuses rejects the call and no
  // popup is shown.
  table.add_async(
      "reminder_popup_show",
      params(app_handle{}, record<std::vector<services::ReminderAlert>>{"alerts", services::read_reminder_alerts}),
      [](platform::AppHandle* app, const std::vector<services::ReminderAlert>& alerts) {
        return desktop::windows::show_reminder_popup(*app, alerts);
      });

  table.add_sync("reminder_popup_alerts", params(app_handle{}),
                 [](platform::AppHandle* app) { return desktop::windows::reminder_popup_alerts(*app); });

  table.add_sync("reminder_popup_close", params(app_handle{}),
                 [](platform::AppHandle* app) { desktop::windows::close_reminder_popup(*app); });

  table.add_sync("reminder_play_sound", params(), [] { platform::play_reminder_sound(); });

  table.add_async("open_reminder_picker", params(app_handle{}, text{"todoId"}),
                  [](platform::AppHandle* app, const std::string& todo) {
                    return desktop::windows::open_reminder_picker_window(*app, todo);
                  });

  // The height is passed on unscaled, whereas the drag row multiplies its offsets by the window's
  // scale itself.
  table.add_async("fit_reminder_picker", params(app_handle{}, number{"height"}),
                  [](platform::AppHandle* app, double height) {
                    return desktop::windows::fit_reminder_picker_window(*app, height);
                  });

  // The three capsule rows name their window by argument and do not look it up here; an unknown
  // label is left to the called function.
  table.add_async("set_window_capsule", params(app_handle{}, text{"label"}, flag{"collapsed"}),
                  [](platform::AppHandle* app, const std::string& label, bool collapsed) {
                    return desktop::tiles::set_window_capsule(*app, label, collapsed);
                  });

  table.add_async("resize_window_capsule", params(app_handle{}, text{"label"}, number{"width"}),
                  [](platform::AppHandle* app, const std::string& label, double width) {
                    return desktop::tiles::resize_window_capsule(*app, label, width);
                  });

  table.add_async("snap_window_capsule", params(app_handle{}, text{"label"}),
                  [](platform::AppHandle* app, const std::string& label) {
                    return desktop::tiles::snap_window_capsule(*app, label);
                  });

  // An absent or null `noteId` becomes an empty optional, but an empty string stays a present id.
  table.add_async("open_notepad_window", params(app_handle{}, opt_text{"noteId"}, kBounds),
                  [](platform::AppHandle* app, const std::optional<std::string>& id, const Bounds& bounds) {
                    return desktop::windows::open_notepad_window(*app, id, bounds);
                  });

  table.add_async("recycle_notepad_window", params(app_handle{}, text{"label"}),
                  [](platform::AppHandle* app, const std::string& label) {
                    return desktop::windows::recycle_notepad_window(*app, label);
                  });

  // The return type is written out because `return {}` gives the compiler nothing to deduce it
  // from.
  table.add_async("open_note_in_editor", params(app_handle{}, text{"noteId"}),
                  [](platform::AppHandle* app, const std::string& id) -> core::Status {
                    // The window is shown first; if that fails, the caller gets the error and the
                    // event is not sent.
                    if (auto st = desktop::windows::show_main_window(*app); !st) return st;
                    // The event goes to the window labelled "main" with the id as a JSON string.
                    // The id is not checked here, so the receiver has to cope with one that
                    // matches no note.
                    app->emit_to("main", "open-note", json::Value(id));
                    return {};
                  });
}

}  // namespace zv::app
