// The calendar window and the small dialog windows: the calendar todo
// editor, the reminder pop-up and the reminder picker.
//
// The calendar (tile-calendar) is a tile made through ensure_window; the
// dialogs are built directly: not resizable, created hidden, transparent,
// frameless, on top, no taskbar button, no shadow. The pop-up sits at the
// bottom right of the primary work area and is never given the focus. A
// second request reuses an open dialog (calendar-editor-target,
// reminder-picker-target, reminder-alerts-changed tell its page). Values put
// into page addresses are percent-encoded. Any thread may call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "desktop/window_bounds.h"
#include "platform/app_handle.h"
#include "services/todos/todo_records.h"

namespace zv::desktop::windows {

core::Result<std::string> open_calendar_window(platform::AppHandle& app, std::optional<WindowBounds> bounds);
// Records the calendar's bounds and closes it (false), or opens it (true).
core::Result<bool> toggle_calendar_window(platform::AppHandle& app, std::optional<WindowBounds> bounds);

core::Status open_todo_editor_window(platform::AppHandle& app, std::string_view date,
                                     const std::optional<std::string>& todo_id,
                                     const std::optional<std::string>& end_date);

// 330 by 200 logical pixels, 16 from the work area's right and bottom edges;
// (200, 200) unscaled without a monitor.
WindowBounds reminder_popup_rect(const std::optional<platform::Monitor>& primary);
// Merges the alerts into the desktop state (first text wins, repeats dropped)
// and shows the pop-up with them.
core::Status show_reminder_popup(platform::AppHandle& app, const std::vector<services::ReminderAlert>& alerts);
std::vector<services::ReminderAlert> reminder_popup_alerts(platform::AppHandle& app);
void close_reminder_popup(platform::AppHandle& app);

core::Status open_reminder_picker_window(platform::AppHandle& app, std::string_view todo_id);
core::Status fit_reminder_picker_window(platform::AppHandle& app, double height);

}  // namespace zv::desktop::windows
