/*
 * Answers the built-in calls a page makes on its window, events, dialogs, clipboard, notifications
 * and the like. A call enters at run_framework_command, which finds its name in kCommands and
 * passes the invocation to that row's handler. Handlers decode their arguments, call the platform
 * and turn the outcome into an Answer. A helper that fails has already responded, so its caller
 * must return without responding again. Dialogs, notifications and the file manager may answer
 * after the handler has returned, so their closures own copies of what they need and refer to the
 * application.
 */
#include "app/framework_commands.h"

#include <cmath>
#include <functional>
#include <map>
#include <span>

#include "app/geometry_json.h"
#include "app/permissions.h"
#include "core/build_info.h"
#include "desktop/windows/window_factory.h"
#include "platform/app_handle.h"
#include "platform/user_dirs.h"

namespace zv::app {

using platform::AppHandle;
using platform::Window;

namespace {

Answer ok_json(const json::Value& v) { return encode_value(v); }
// The body is the JSON text null itself, the answer of operations that succeed without a value.
Answer ok_null() { return Answer{true, false, "null"}; }

// Callers name T outright, because it cannot be deduced from a lambda or a function name passed
// for the std::function parameter. to_json runs only on success, so it never has to deal with an
// error.
template <class T>
Answer from_result(const core::Result<T>& r, const std::function<json::Value(const T&)>& to_json) {
  if (!r) return encode_error(r.error());
  return ok_json(to_json(*r));
}

Answer from_status(const core::Status& s) { return s ? ok_null() : encode_error(s.error()); }

// A query that succeeded but found no monitor answers null; only a failed query becomes an error.
json::Value optional_monitor(const std::optional<platform::Monitor>& m) { return m ? monitor_json(*m) : json::Value(); }

// Decodes one argument with a command-table decoder, or answers its rejection.
template <class D>
std::optional<typename D::type> arg(const Invocation& inv, const D& d, const Responder& respond) {
  auto r = d.decode(inv, inv.command);
  if (!r) {
    // The rejection is sent here, and the empty optional tells the handler so. A handler that
    // responded again after it would answer the same call twice.
    respond(reject_text(r.error()));
    return std::nullopt;
  }
  return std::move(*r);
}

// Rounds to the nearest integer, halves away from zero: 10.5 gives 11 and -10.5 gives -11. The
// range is tested before the conversion, since converting a double that does not fit has no
// defined result. NaN needs the isfinite test because it would pass both comparisons. The limits
// apply to the unrounded value, so 2147483647.4 is refused.
std::optional<std::int32_t> as_i32(double v) {
  if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(std::lround(v));
}

// The same for unsigned values: 800.6 gives 801, and 0 is accepted. Anything below zero is refused
// before rounding, so -0.4 does not become 0. llround is used because its result has at least 64
// bits on every platform, enough for 4294967295, while long may have only 32.
std::optional<std::uint32_t> as_u32(double v) {
  if (!std::isfinite(v) || v < 0 || v > 4294967295.0) return std::nullopt;
  return static_cast<std::uint32_t>(std::llround(v));
}

std::optional<platform::ResizeDirection> direction_of(std::string_view s) {
  using D = platform::ResizeDirection;
  // Built once, on first use. The keys are views of string literals, which live as long as the
  // process. The match is exact, so "east" or "north_east" finds nothing.
  static const std::map<std::string_view, D> names = {
      {"East", D::east},   {"North", D::north},          {"NorthEast", D::north_east}, {"NorthWest", D::north_west},
      {"South", D::south}, {"SouthEast", D::south_east}, {"SouthWest", D::south_west}, {"West", D::west}};
  auto it = names.find(s);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Answers with the calling window, or rejects when it is gone.
std::shared_ptr<Window> calling_window_of(AppHandle& app, const Invocation& inv, const Responder& respond) {
  // The window is looked up by label on every call, since it may have closed after the page sent
  // the request. The returned shared_ptr keeps the object alive until the handler is done with it.
  std::shared_ptr<Window> w = app.windows().get(inv.window_label);
  if (!w) respond(encode_error(core::app_error_from_framework("window not found")));
  return w;
}

// A window operation without arguments.
template <core::Status (Window::*action)()>
void window_action(AppHandle& app, const Invocation& inv, const Responder& respond) {
  // The operation is a template argument, so each instantiation is a plain function that can stand
  // in the constant table without a handler written for it.
  if (auto w = calling_window_of(app, inv, respond)) respond(from_status(((*w).*action)()));
}

// The page's ask for its window's focus, which a window opened after it may keep.
void window_focus(AppHandle& app, const Invocation& inv, const Responder& respond) {
  if (auto w = calling_window_of(app, inv, respond)) respond(from_status(desktop::windows::focus_from_page(app, *w)));
}

// A yes/no query of the window.
template <core::Result<bool> (Window::*query)()>
void window_flag(AppHandle& app, const Invocation& inv, const Responder& respond) {
  // A query that fails is answered with its error and not with false, so the page can tell "no"
  // from "unknown".
  if (auto w = calling_window_of(app, inv, respond)) {
    respond(from_result<bool>(((*w).*query)(), [](const bool& b) { return json::Value(b); }));
  }
}

// A query that every window answers yes to.
void always_true(AppHandle&, const Invocation&, const Responder& respond) { respond(ok_json(json::Value(true))); }

// One body for the inner and the outer position: the table picks the query through the template
// argument. window_size does the same for the two sizes.
template <core::Result<platform::PhysicalPosition> (Window::*query)()>
void window_position(AppHandle& app, const Invocation& inv, const Responder& respond) {
  if (auto w = calling_window_of(app, inv, respond)) {
    respond(from_result<platform::PhysicalPosition>(((*w).*query)(), position_json));
  }
}

template <core::Result<platform::PhysicalSize> (Window::*query)()>
void window_size(AppHandle& app, const Invocation& inv, const Responder& respond) {
  if (auto w = calling_window_of(app, inv, respond)) {
    respond(from_result<platform::PhysicalSize>(((*w).*query)(), size_json));
  }
}

void window_set_always_on_top(AppHandle& app, const Invocation& inv, const Responder& respond) {
  auto w = calling_window_of(app, inv, respond);
  if (!w) return;
  auto on = arg(inv, flag{"value"}, respond);
  // Asks whether decoding failed, not whether the value is false: a decoded false passes on and
  // turns the state off.
  if (!on) return;
  respond(from_status(w->set_always_on_top(*on)));
}

void window_set_title(AppHandle& app, const Invocation& inv, const Responder& respond) {
  auto w = calling_window_of(app, inv, respond);
  if (!w) return;
  auto title = arg(inv, text{"title"}, respond);
  if (!title) return;
  respond(from_status(w->set_title(*title)));
}

void window_set_position(AppHandle& app, const Invocation& inv, const Responder& respond) {
  auto w = calling_window_of(app, inv, respond);
  if (!w) return;
  // Arguments are decoded one at a time, so with both missing only x is reported. Returning at
  // once keeps the second from sending another rejection.
  auto x = arg(inv, number{"x"}, respond);
  if (!x) return;
  auto y = arg(inv, number{"y"}, respond);
  if (!y) return;
  auto xi = as_i32(*x);
  auto yi = as_i32(*y);
  // Names the first coordinate that does not fit: with x and y both at 1e12 the rejection speaks
  // of x. Nothing is moved unless both fit.
  if (!xi || !yi) return respond(reject_text(detail::invalid_args(inv.command, !xi ? "x" : "y", "out of range")));
  respond(from_status(w->set_position({*xi, *yi})));
}

void window_set_size(AppHandle& app, const Invocation& inv, const Responder& respond) {
  auto w = calling_window_of(app, inv, respond);
  if (!w) return;
  auto width = arg(inv, number{"width"}, respond);
  if (!width) return;
  auto height = arg(inv, number{"height"}, respond);
  if (!height) return;
  auto wu = as_u32(*width);
  auto hu = as_u32(*height);
  // A negative, infinite or too large size is refused here by name, width before height, and the
  // window keeps the size it had.
  if (!wu || !hu) {
    return respond(reject_text(detail::invalid_args(inv.command, !wu ? "width" : "height", "out of range")));
  }
  respond(from_status(w->set_size({*wu, *hu})));
}

void window_start_resize_dragging(AppHandle& app, const Invocation& inv, const Responder& respond) {
  auto w = calling_window_of(app, inv, respond);
  if (!w) return;
  auto dir = arg(inv, text{"direction"}, respond);
  if (!dir) return;
  auto d = direction_of(*dir);
  // The text was decoded well but names no direction, so it is rejected as an invalid argument
  // before the window is asked to do anything.
  if (!d) return respond(reject_text(detail::invalid_args(inv.command, "direction", "unknown resize direction")));
  respond(from_status(w->start_resize_dragging(*d)));
}

void window_scale_factor(AppHandle& app, const Invocation& inv, const Responder& respond) {
  if (auto w = calling_window_of(app, inv, respond)) {
    respond(from_result<double>(w->scale_factor(), [](const double& d) { return json::Value(d); }));
  }
}

void window_title(AppHandle& app, const Invocation& inv, const Responder& respond) {
  if (auto w = calling_window_of(app, inv, respond)) {
    respond(from_result<std::string>(w->title(), [](const std::string& t) { return json::Value(t); }));
  }
}

void window_current_monitor(AppHandle& app, const Invocation& inv, const Responder& respond) {
  if (auto w = calling_window_of(app, inv, respond)) {
    respond(from_result<std::optional<platform::Monitor>>(w->current_monitor(), optional_monitor));
  }
}

// Answered from the invocation alone, without looking the window up, so it does not fail when the
// window has gone.
void window_label(AppHandle&, const Invocation& inv, const Responder& respond) {
  respond(ok_json(json::Value(inv.window_label)));
}

// Asks the window collection, not the calling window, so it needs no lookup by label, unlike
// window_current_monitor.
void primary_monitor(AppHandle& app, const Invocation&, const Responder& respond) {
  respond(from_result<std::optional<platform::Monitor>>(app.windows().primary_monitor(), optional_monitor));
}

void available_monitors(AppHandle& app, const Invocation&, const Responder& respond) {
  respond(from_result<std::vector<platform::Monitor>>(app.windows().available_monitors(),
                                                      [](const std::vector<platform::Monitor>& ms) {
                                                        // Starts as an array, so that an empty monitor list
                                                        // is answered as [] and not as null.
                                                        json::Value list = json::Value::array();
                                                        for (const auto& m : ms) list.push_back(monitor_json(m));
                                                        return list;
                                                      }));
}

void monitor_from_point(AppHandle& app, const Invocation& inv, const Responder& respond) {
  auto x = arg(inv, number{"x"}, respond);
  if (!x) return;
  auto y = arg(inv, number{"y"}, respond);
  if (!y) return;
  // The coordinates go on as doubles, with neither the rounding nor the range test that
  // window_set_position applies.
  respond(from_result<std::optional<platform::Monitor>>(app.windows().monitor_from_point(*x, *y), optional_monitor));
}

void cursor_position(AppHandle& app, const Invocation&, const Responder& respond) {
  respond(from_result<platform::CursorPosition>(app.windows().cursor_position(), [](const platform::CursorPosition& c) {
    json::Value v = json::Value::object();
    v.set("x", c.x);
    v.set("y", c.y);
    return v;
  }));
}

// Lenient on purpose of use: an entry of the wrong type is skipped and the call is not rejected.
// From [{"name":"Text","extensions":["txt",5]},7] comes one filter, Text with txt. If `filters` is
// absent or not an array, the dialog gets no filters.
std::vector<platform::FileFilter> read_filters(const Invocation& inv) {
  std::vector<platform::FileFilter> out;
  const json::Value* f = detail::keyed(inv, "filters");
  if (!f || !f->is_array()) return out;
  for (const json::Value& item : f->as_array()) {
    if (!item.is_object()) continue;
    platform::FileFilter filter;
    if (const json::Value* n = item.find("name"); n && n->is_string()) filter.name = n->as_string();
    if (const json::Value* e = item.find("extensions"); e && e->is_array()) {
      for (const json::Value& x : e->as_array()) {
        if (x.is_string()) filter.extensions.push_back(x.as_string());
      }
    }
    // An object without a usable name or extension list is still added, with that part left as
    // FileFilter's default.
    out.push_back(std::move(filter));
  }
  return out;
}

// A value of another type counts as absent: the text "true" gives the fallback, not true.
bool flag_or(const Invocation& inv, std::string_view key, bool fallback) {
  const json::Value* v = detail::keyed(inv, key);
  return v && v->is_bool() ? v->as_bool() : fallback;
}

// Absent, null and non-text values all come back as an empty text, so callers cannot tell them
// apart. opt_text_of is for the cases where the difference matters.
std::string text_or(const Invocation& inv, std::string_view key) {
  const json::Value* v = detail::keyed(inv, key);
  return v && v->is_string() ? v->as_string() : std::string();
}

std::optional<std::string> opt_text_of(const Invocation& inv, std::string_view key) {
  const json::Value* v = detail::keyed(inv, key);
  // An empty text is returned as a present value; only an absent or non-text one gives nullopt.
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

// `acceptLabel` and `cancelLabel`: the buttons in the interface's language.
platform::DialogLabels read_labels(const Invocation& inv) {
  // Filled by position, accept before cancel. A label the page left out goes on as an empty text.
  return {text_or(inv, "acceptLabel"), text_or(inv, "cancelLabel")};
}

// The folder or file a dialog starts at; false (answered) when it holds a NUL.
bool read_default_path(const Invocation& inv, std::optional<std::string>& out, const Responder& respond) {
  out = opt_text_of(inv, "defaultPath");
  // No path is fine and leaves `out` empty. A NUL has to be refused because a C string ends there,
  // so the dialog would start at a shorter path than the page sent.
  if (!out || !holds_nul(*out)) return true;
  respond(reject_text(detail::invalid_args(inv.command, "defaultPath", kNulInPathReason)));
  return false;
}

void dialog_open(AppHandle& app, const Invocation& inv, const Responder& respond) {
  platform::OpenDialogOptions o;
  o.title = text_or(inv, "title");
  // Returns without responding, since read_default_path has already rejected the call.
  if (!read_default_path(inv, o.default_path, respond)) return;
  o.directory = flag_or(inv, "directory", false);
  o.multiple = flag_or(inv, "multiple", false);
  o.filters = read_filters(inv);
  o.labels = read_labels(inv);
  // Copied out because `o` is moved into the call below, while the callback needs the choice when
  // the user is done.
  bool multiple = o.multiple;
  // What the user picks is handed over: the file commands may use it.
  app.dialogs().open(std::move(o), [&app, respond, multiple](core::Result<std::optional<std::vector<std::string>>> r) {
    if (!r) return respond(encode_error(r.error()));
    // A dialog closed without a choice is not an error: no list and an empty list both answer
    // null. Past this line front() has an element to give.
    if (!*r || (*r)->empty()) return respond(ok_null());
    // The paths enter the scope before the answer goes out, so a page that reads the file as soon
    // as it gets the path is not refused.
    for (const std::string& p : **r) app.file_scope().allow_file(p);
    // The shape follows the request, not the number of picks: one file picked gives "/a" without
    // `multiple` and ["/a"] with it.
    if (!multiple) return respond(ok_json(json::Value((*r)->front())));
    json::Value list = json::Value::array();
    for (const std::string& p : **r) list.push_back(json::Value(p));
    respond(ok_json(list));
  });
}

void dialog_save(AppHandle& app, const Invocation& inv, const Responder& respond) {
  platform::SaveDialogOptions o;
  o.title = text_or(inv, "title");
  if (!read_default_path(inv, o.default_path, respond)) return;
  o.filters = read_filters(inv);
  o.labels = read_labels(inv);
  // The callback holds the application by reference, so the application must outlive an open
  // dialog. `respond` is copied and may be called after this handler has returned.
  app.dialogs().save(std::move(o), [&app, respond](core::Result<std::optional<std::string>> r) {
    if (!r) return respond(encode_error(r.error()));
    // The chosen target is allowed before the page learns it, so that save_external_file accepts
    // it. A dismissed dialog adds nothing to the scope and answers null.
    if (*r) app.file_scope().allow_file(**r);
    respond(*r ? ok_json(json::Value(**r)) : ok_null());
  });
}

void dialog_message(AppHandle& app, const Invocation& inv, const Responder& respond) {
  platform::MessageDialogOptions o;
  o.title = text_or(inv, "title");
  o.message = text_or(inv, "message");
  std::string kind = text_or(inv, "kind");
  // Compared exactly, with information as the fallback: "Warning" or a missing kind gives an info
  // dialog instead of a rejection.
  o.kind = kind == "warning" ? platform::MessageKind::warning
           : kind == "error" ? platform::MessageKind::error
                             : platform::MessageKind::info;
  std::string buttons = text_or(inv, "buttons");
  // Here too an unknown or missing value falls back, to a single OK button.
  o.buttons = buttons == "okCancel" ? platform::MessageButtons::ok_cancel
              : buttons == "yesNo"  ? platform::MessageButtons::yes_no
                                    : platform::MessageButtons::ok;
  o.labels = read_labels(inv);
  app.dialogs().message(std::move(o), [respond](core::Result<bool> r) {
    if (!r) return respond(encode_error(r.error()));
    respond(ok_json(json::Value(*r)));
  });
}

void event_emit(AppHandle& app, const Invocation& inv, const Responder& respond) {
  std::optional<std::string> target;
  // Both event commands share this handler, and the name tells them apart. The target is decoded
  // first, so it is the first argument reported when missing.
  if (inv.command == "event.emit_to") {
    target = arg(inv, text{"target"}, respond);
    if (!target) return;
  }
  auto event = arg(inv, text{"event"}, respond);
  if (!event) return;
  // Tested before either way of sending, so a name kept from pages can reach neither one target
  // nor all windows.
  if (!page_may_emit(*event)) return respond(reject_text(fmt::format("event {} may not be emitted by a page", *event)));
  const json::Value* payload = detail::keyed(inv, "payload");
  // An event may go without a payload; its listeners then get null.
  json::Value value = payload ? *payload : json::Value();
  if (target) {
    app.emit_to(*target, *event, value);
  } else {
    app.emit_all(*event, value);
  }
  // The answer tells the page that the event was handed over. It carries nothing about who
  // received it.
  respond(ok_null());
}

// Listening happens in the page; the host only answers.
void answer_null(AppHandle&, const Invocation&, const Responder& respond) { respond(ok_null()); }

void app_name(AppHandle&, const Invocation&, const Responder& respond) {
  respond(ok_json(json::Value(build_info::kProductName)));
}
void app_version(AppHandle&, const Invocation&, const Responder& respond) {
  respond(ok_json(json::Value(build_info::kVersion)));
}
void app_identifier(AppHandle&, const Invocation&, const Responder& respond) {
  respond(ok_json(json::Value(build_info::kIdentifier)));
}

// The path service: the user's Desktop folder (the export dialog starts there).
void path_desktop_dir(AppHandle&, const Invocation&, const Responder& respond) {
  respond(from_result<std::filesystem::path>(platform::desktop_dir(),
                                             [](const std::filesystem::path& p) { return json::Value(p.string()); }));
}

void clipboard_read_text(AppHandle& app, const Invocation&, const Responder& respond) {
  // A clipboard without text answers null, which the page can tell from a clipboard holding an
  // empty text.
  respond(from_result<std::optional<std::string>>(app.clipboard().read_text(), [](const std::optional<std::string>& t) {
    return t ? json::Value(*t) : json::Value();
  }));
}

void clipboard_write_text(AppHandle& app, const Invocation& inv, const Responder& respond) {
  auto t = arg(inv, text{"text"}, respond);
  if (!t) return;
  respond(from_status(app.clipboard().write_text(*t)));
}

// No permission is asked for: this answers true at once, and notification_request agrees with
// "granted". A page that checks first therefore goes straight on to notify.
void notification_granted(AppHandle&, const Invocation&, const Responder& respond) {
  respond(ok_json(json::Value(true)));
}
void notification_request(AppHandle&, const Invocation&, const Responder& respond) {
  respond(ok_json(json::Value("granted")));
}
// Answers with what `work` gives, worked out on the blocking pool: the
// notification service and the file manager are other processes on the
// session bus, and a call to one that does not answer must not hold the main
// thread (and every other command behind it).
void answer_from_blocking_pool(AppHandle& app, const Responder& respond, std::function<Answer()> work) {
  // If the pool does not take the task, the work runs on the calling thread, so the call is still
  // answered. The closure holds copies of `respond` and `work`, which leaves both usable for that
  // second way.
  if (!app.runtime().spawn_blocking([respond, work] { respond(work()); })) respond(work());
}

void notification_notify(AppHandle& app, const Invocation& inv, const Responder& respond) {
  auto title = arg(inv, text{"title"}, respond);
  if (!title) return;
  // Only the title is required; a missing body is sent as an empty text.
  std::string body = text_or(inv, "body");
  answer_from_blocking_pool(app, respond,
                            [&app, title = *title, body] { return from_status(app.notifier().notify(title, body)); });
}

void opener_open_url(AppHandle& app, const Invocation& inv, const Responder& respond) {
  auto url = arg(inv, text{"url"}, respond);
  if (!url) return;
  // The rule is applied before the opener sees the address, and the rejection repeats the address
  // so that the page can show which one was refused.
  if (!opener_url_allowed(*url)) return respond(reject_text(fmt::format("opening {} is not allowed", *url)));
  respond(from_status(app.opener().open_url(*url)));
}

void opener_reveal_item_in_dir(AppHandle& app, const Invocation& inv, const Responder& respond) {
  auto path = arg(inv, path_text{"path"}, respond);
  if (!path) return;
  answer_from_blocking_pool(app, respond,
                            [&app, path = *path] { return from_status(app.opener().reveal_item_in_dir(path)); });
}

// Known to the framework but granted to no window: refused with 403.
constexpr FrameworkCommand refused(std::string_view name) { return FrameworkCommand{name, false, nullptr}; }
// A granted row must bring a handler, since run_framework_command treats a null one as an unknown
// command.
constexpr FrameworkCommand granted(std::string_view name, FrameworkHandler handler) {
  return FrameworkCommand{name, true, handler};
}

// Names are compared from the top, so a name entered twice would be found at its first row only. A
// new command needs its row here to be found at all; its handler must respond once on every path.
// Listing a command as refused keeps it known while giving it nothing to run.
constexpr FrameworkCommand kCommands[] = {
    granted("app.name", app_name),
    granted("app.version", app_version),
    granted("app.identifier", app_identifier),
    refused("app.show"),
    refused("app.hide"),

    granted("event.emit", event_emit),
    granted("event.emit_to", event_emit),
    granted("event.listen", answer_null),
    granted("event.unlisten", answer_null),

    granted("window.label", window_label),
    granted("window.show", window_action<&Window::show>),
    granted("window.hide", window_action<&Window::hide>),
    granted("window.close", window_action<&Window::close>),
    granted("window.minimize", window_action<&Window::minimize>),
    granted("window.maximize", window_action<&Window::maximize>),
    granted("window.toggle_maximize", window_action<&Window::toggle_maximize>),
    granted("window.set_focus", window_focus),
    granted("window.set_always_on_top", window_set_always_on_top),
    granted("window.set_position", window_set_position),
    granted("window.set_size", window_set_size),
    granted("window.set_title", window_set_title),
    granted("window.start_dragging", window_action<&Window::start_dragging>),
    granted("window.start_resize_dragging", window_start_resize_dragging),
    granted("window.inner_position", window_position<&Window::inner_position>),
    granted("window.outer_position", window_position<&Window::outer_position>),
    granted("window.inner_size", window_size<&Window::inner_size>),
    granted("window.outer_size", window_size<&Window::outer_size>),
    granted("window.scale_factor", window_scale_factor),
    granted("window.is_maximized", window_flag<&Window::is_maximized>),
    granted("window.is_minimized", window_flag<&Window::is_minimized>),
    granted("window.is_visible", window_flag<&Window::is_visible>),
    granted("window.is_focused", window_flag<&Window::is_focused>),
    granted("window.is_decorated", window_flag<&Window::is_decorated>),
    granted("window.is_always_on_top", window_flag<&Window::is_always_on_top>),
    granted("window.is_resizable", always_true),
    granted("window.is_closable", always_true),
    granted("window.is_maximizable", always_true),
    granted("window.is_minimizable", always_true),
    granted("window.title", window_title),
    granted("window.current_monitor", window_current_monitor),
    granted("window.primary_monitor", primary_monitor),
    granted("window.available_monitors", available_monitors),
    granted("window.monitor_from_point", monitor_from_point),
    granted("window.cursor_position", cursor_position),
    refused("window.unmaximize"),
    refused("window.unminimize"),
    refused("window.center"),
    refused("window.set_always_on_bottom"),
    refused("window.set_decorations"),
    refused("window.set_resizable"),
    refused("window.set_min_size"),
    refused("window.set_fullscreen"),
    refused("window.create"),
    refused("window.destroy"),
    refused("webview.create"),

    granted("path.desktop_dir", path_desktop_dir),

    granted("clipboard.read_text", clipboard_read_text),
    granted("clipboard.write_text", clipboard_write_text),
    refused("clipboard.read_image"),
    refused("clipboard.write_image"),
    refused("clipboard.write_html"),

    granted("dialog.open", dialog_open),
    granted("dialog.save", dialog_save),
    granted("dialog.message", dialog_message),

    granted("notification.is_permission_granted", notification_granted),
    granted("notification.request_permission", notification_request),
    granted("notification.notify", notification_notify),

    granted("opener.open_url", opener_open_url),
    granted("opener.reveal_item_in_dir", opener_reveal_item_in_dir),
    refused("opener.open_path"),

    refused("global_shortcut.register"),
    refused("global_shortcut.unregister"),
    refused("autostart.enable"),
    refused("autostart.disable"),
    refused("autostart.is_enabled"),
};

}  // namespace

// The span views the constant table, so it stays valid for the whole run and needs no owner.
std::span<const FrameworkCommand> framework_commands() { return kCommands; }

// Matches the whole name, case included. The pointer leads into the constant table and is not to
// be freed; an unknown name gives nullptr, while a refused command is found and has `granted`
// semantics only through its row.
const FrameworkCommand* find_framework_command(std::string_view name) {
  for (const FrameworkCommand& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

void run_framework_command(const Invocation& inv, Responder respond) {
  // Has to come first: the handler call below dereferences the application pointer.
  if (inv.app == nullptr) return respond(reject_text("the application is not running"));
  const FrameworkCommand* command = find_framework_command(inv.command);
  // Covers names not in the table and refused rows, whose handler is null. Both get the same text,
  // and the test keeps the call below from going through a null pointer.
  if (command == nullptr || command->handler == nullptr) return respond(reject_text(unknown_command_text(inv.command)));
  // The invocation is passed by reference and is only sure to exist during this call, so a handler
  // that answers later must copy what it needs from it.
  command->handler(*inv.app, inv, respond);
}

}  // namespace zv::app
