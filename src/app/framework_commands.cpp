#include "app/framework_commands.h"

#include <cmath>
#include <functional>
#include <map>

#include "app/geometry_json.h"
#include "app/permissions.h"
#include "platform/app_handle.h"

namespace zv::app {

using platform::AppHandle;
using platform::Window;

namespace {

Answer ok_json(const json::Value& v) { return encode_value(v); }
Answer ok_null() { return Answer{true, false, "null"}; }

template <class T>
Answer from_result(const core::Result<T>& r, const std::function<json::Value(const T&)>& to_json) {
  if (!r) return encode_error(r.error());
  return ok_json(to_json(*r));
}

Answer from_status(const core::Status& s) { return s ? ok_null() : encode_error(s.error()); }

json::Value optional_monitor(const std::optional<platform::Monitor>& m) {
  return m ? monitor_json(*m) : json::Value();
}

// Decodes one argument with a command-table decoder, or answers its rejection.
template <class D>
std::optional<typename D::type> arg(const Invocation& inv, const D& d, const Responder& respond) {
  auto r = d.decode(inv, inv.command);
  if (!r) {
    respond(reject_text(r.error()));
    return std::nullopt;
  }
  return std::move(*r);
}

std::optional<std::int32_t> as_i32(double v) {
  if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(std::lround(v));
}

std::optional<std::uint32_t> as_u32(double v) {
  if (!std::isfinite(v) || v < 0 || v > 4294967295.0) return std::nullopt;
  return static_cast<std::uint32_t>(std::llround(v));
}

std::optional<platform::ResizeDirection> direction_of(std::string_view s) {
  using D = platform::ResizeDirection;
  static const std::map<std::string_view, D> names = {
      {"East", D::east},           {"North", D::north},         {"NorthEast", D::north_east},
      {"NorthWest", D::north_west}, {"South", D::south},         {"SouthEast", D::south_east},
      {"SouthWest", D::south_west}, {"West", D::west}};
  auto it = names.find(s);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

void window_command(AppHandle& app, std::string_view action, const Invocation& inv, const Responder& respond) {
  if (action == "primary_monitor") {
    return respond(from_result<std::optional<platform::Monitor>>(app.windows().primary_monitor(), optional_monitor));
  }
  if (action == "available_monitors") {
    return respond(from_result<std::vector<platform::Monitor>>(
        app.windows().available_monitors(), [](const std::vector<platform::Monitor>& ms) {
          json::Value list = json::Value::array();
          for (const auto& m : ms) list.push_back(monitor_json(m));
          return list;
        }));
  }
  if (action == "monitor_from_point") {
    auto x = arg(inv, number{"x"}, respond);
    if (!x) return;
    auto y = arg(inv, number{"y"}, respond);
    if (!y) return;
    return respond(
        from_result<std::optional<platform::Monitor>>(app.windows().monitor_from_point(*x, *y), optional_monitor));
  }
  if (action == "cursor_position") {
    return respond(from_result<platform::CursorPosition>(app.windows().cursor_position(),
                                                         [](const platform::CursorPosition& c) {
                                                           json::Value v = json::Value::object();
                                                           v.set("x", c.x);
                                                           v.set("y", c.y);
                                                           return v;
                                                         }));
  }
  if (action == "label") return respond(ok_json(json::Value(inv.window_label)));

  std::shared_ptr<Window> w = app.windows().get(inv.window_label);
  if (!w) return respond(encode_error(core::app_error_from_framework("window not found")));

  using Action = std::function<core::Status(Window&)>;
  static const std::map<std::string_view, Action> plain = {
      {"show", [](Window& x) { return x.show(); }},
      {"hide", [](Window& x) { return x.hide(); }},
      {"close", [](Window& x) { return x.close(); }},
      {"minimize", [](Window& x) { return x.minimize(); }},
      {"maximize", [](Window& x) { return x.maximize(); }},
      {"toggle_maximize", [](Window& x) { return x.toggle_maximize(); }},
      {"set_focus", [](Window& x) { return x.set_focus(); }},
      {"start_dragging", [](Window& x) { return x.start_dragging(); }},
  };
  if (auto it = plain.find(action); it != plain.end()) return respond(from_status(it->second(*w)));

  using BoolQuery = std::function<core::Result<bool>(Window&)>;
  static const std::map<std::string_view, BoolQuery> flags = {
      {"is_maximized", [](Window& x) { return x.is_maximized(); }},
      {"is_minimized", [](Window& x) { return x.is_minimized(); }},
      {"is_visible", [](Window& x) { return x.is_visible(); }},
      {"is_focused", [](Window& x) { return x.is_focused(); }},
      {"is_decorated", [](Window& x) { return x.is_decorated(); }},
      {"is_always_on_top", [](Window& x) { return x.is_always_on_top(); }},
      {"is_resizable", [](Window&) { return core::Result<bool>(true); }},
      {"is_closable", [](Window&) { return core::Result<bool>(true); }},
      {"is_maximizable", [](Window&) { return core::Result<bool>(true); }},
      {"is_minimizable", [](Window&) { return core::Result<bool>(true); }},
  };
  if (auto it = flags.find(action); it != flags.end()) {
    return respond(from_result<bool>(it->second(*w), [](const bool& b) { return json::Value(b); }));
  }

  if (action == "set_always_on_top") {
    auto on = arg(inv, flag{"value"}, respond);
    if (!on) return;
    return respond(from_status(w->set_always_on_top(*on)));
  }
  if (action == "set_title") {
    auto title = arg(inv, text{"title"}, respond);
    if (!title) return;
    return respond(from_status(w->set_title(*title)));
  }
  if (action == "set_position") {
    auto x = arg(inv, number{"x"}, respond);
    if (!x) return;
    auto y = arg(inv, number{"y"}, respond);
    if (!y) return;
    auto xi = as_i32(*x);
    auto yi = as_i32(*y);
    if (!xi || !yi) return respond(reject_text(detail::invalid_args(inv.command, !xi ? "x" : "y", "out of range")));
    return respond(from_status(w->set_position({*xi, *yi})));
  }
  if (action == "set_size") {
    auto width = arg(inv, number{"width"}, respond);
    if (!width) return;
    auto height = arg(inv, number{"height"}, respond);
    if (!height) return;
    auto wu = as_u32(*width);
    auto hu = as_u32(*height);
    if (!wu || !hu) {
      return respond(reject_text(detail::invalid_args(inv.command, !wu ? "width" : "height", "out of range")));
    }
    return respond(from_status(w->set_size({*wu, *hu})));
  }
  if (action == "start_resize_dragging") {
    auto dir = arg(inv, text{"direction"}, respond);
    if (!dir) return;
    auto d = direction_of(*dir);
    if (!d) return respond(reject_text(detail::invalid_args(inv.command, "direction", "unknown resize direction")));
    return respond(from_status(w->start_resize_dragging(*d)));
  }
  if (action == "inner_position" || action == "outer_position") {
    auto p = action == "inner_position" ? w->inner_position() : w->outer_position();
    return respond(from_result<platform::PhysicalPosition>(p, position_json));
  }
  if (action == "inner_size" || action == "outer_size") {
    auto s = action == "inner_size" ? w->inner_size() : w->outer_size();
    return respond(from_result<platform::PhysicalSize>(s, size_json));
  }
  if (action == "scale_factor") {
    return respond(from_result<double>(w->scale_factor(), [](const double& d) { return json::Value(d); }));
  }
  if (action == "title") {
    return respond(from_result<std::string>(w->title(), [](const std::string& t) { return json::Value(t); }));
  }
  if (action == "current_monitor") {
    return respond(from_result<std::optional<platform::Monitor>>(w->current_monitor(), optional_monitor));
  }
  respond(reject_text(unknown_command_text(inv.command)));
}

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
    out.push_back(std::move(filter));
  }
  return out;
}

bool flag_or(const Invocation& inv, std::string_view key, bool fallback) {
  const json::Value* v = detail::keyed(inv, key);
  return v && v->is_bool() ? v->as_bool() : fallback;
}

std::string text_or(const Invocation& inv, std::string_view key) {
  const json::Value* v = detail::keyed(inv, key);
  return v && v->is_string() ? v->as_string() : std::string();
}

std::optional<std::string> opt_text_of(const Invocation& inv, std::string_view key) {
  const json::Value* v = detail::keyed(inv, key);
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

void dialog_command(AppHandle& app, std::string_view action, const Invocation& inv, const Responder& respond) {
  if (action == "open") {
    platform::OpenDialogOptions o;
    o.title = text_or(inv, "title");
    o.default_path = opt_text_of(inv, "defaultPath");
    o.directory = flag_or(inv, "directory", false);
    o.multiple = flag_or(inv, "multiple", false);
    o.filters = read_filters(inv);
    bool multiple = o.multiple;
    app.dialogs().open(std::move(o), [respond, multiple](core::Result<std::optional<std::vector<std::string>>> r) {
      if (!r) return respond(encode_error(r.error()));
      if (!*r || (*r)->empty()) return respond(ok_null());
      if (!multiple) return respond(ok_json(json::Value((*r)->front())));
      json::Value list = json::Value::array();
      for (const std::string& p : **r) list.push_back(json::Value(p));
      respond(ok_json(list));
    });
    return;
  }
  if (action == "save") {
    platform::SaveDialogOptions o;
    o.title = text_or(inv, "title");
    o.default_path = opt_text_of(inv, "defaultPath");
    o.filters = read_filters(inv);
    app.dialogs().save(std::move(o), [respond](core::Result<std::optional<std::string>> r) {
      if (!r) return respond(encode_error(r.error()));
      respond(*r ? ok_json(json::Value(**r)) : ok_null());
    });
    return;
  }
  if (action == "message") {
    platform::MessageDialogOptions o;
    o.title = text_or(inv, "title");
    o.message = text_or(inv, "message");
    std::string kind = text_or(inv, "kind");
    o.kind = kind == "warning" ? platform::MessageKind::warning
             : kind == "error" ? platform::MessageKind::error
                               : platform::MessageKind::info;
    std::string buttons = text_or(inv, "buttons");
    o.buttons = buttons == "okCancel" ? platform::MessageButtons::ok_cancel
                : buttons == "yesNo"  ? platform::MessageButtons::yes_no
                                      : platform::MessageButtons::ok;
    app.dialogs().message(std::move(o), [respond](core::Result<bool> r) {
      if (!r) return respond(encode_error(r.error()));
      respond(ok_json(json::Value(*r)));
    });
    return;
  }
  respond(reject_text(unknown_command_text(inv.command)));
}

}  // namespace

void run_framework_command(const Invocation& inv, Responder respond) {
  if (inv.app == nullptr) return respond(reject_text("the application is not running"));
  AppHandle& app = *inv.app;
  std::string_view name = inv.command;
  std::size_t dot = name.find('.');
  std::string_view group = name.substr(0, dot);
  std::string_view action = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);

  if (group == "window") return window_command(app, action, inv, respond);
  if (group == "dialog") return dialog_command(app, action, inv, respond);

  if (name == "event.emit" || name == "event.emit_to") {
    std::optional<std::string> target;
    if (name == "event.emit_to") {
      target = arg(inv, text{"target"}, respond);
      if (!target) return;
    }
    auto event = arg(inv, text{"event"}, respond);
    if (!event) return;
    if (!page_may_emit(*event)) {
      return respond(reject_text(fmt::format("event {} may not be emitted by a page", *event)));
    }
    const json::Value* payload = detail::keyed(inv, "payload");
    json::Value value = payload ? *payload : json::Value();
    if (target) {
      app.emit_to(*target, *event, value);
    } else {
      app.emit_all(*event, value);
    }
    return respond(ok_null());
  }
  if (name == "event.listen" || name == "event.unlisten") return respond(ok_null());

  if (name == "app.name") return respond(ok_json(json::Value("青禾笔记")));
  if (name == "app.version") return respond(ok_json(json::Value("1.0.77")));
  if (name == "app.identifier") return respond(ok_json(json::Value("com.corvanta.app")));

  if (name == "clipboard.read_text") {
    return respond(from_result<std::optional<std::string>>(app.clipboard().read_text(),
                                                           [](const std::optional<std::string>& t) {
                                                             return t ? json::Value(*t) : json::Value();
                                                           }));
  }
  if (name == "clipboard.write_text") {
    auto t = arg(inv, text{"text"}, respond);
    if (!t) return;
    return respond(from_status(app.clipboard().write_text(*t)));
  }

  if (name == "notification.is_permission_granted") return respond(ok_json(json::Value(true)));
  if (name == "notification.request_permission") return respond(ok_json(json::Value("granted")));
  if (name == "notification.notify") {
    auto title = arg(inv, text{"title"}, respond);
    if (!title) return;
    std::string body = text_or(inv, "body");
    return respond(from_status(app.notifier().notify(*title, body)));
  }

  if (name == "opener.open_url") {
    auto url = arg(inv, text{"url"}, respond);
    if (!url) return;
    if (!opener_url_allowed(*url)) return respond(reject_text(fmt::format("opening {} is not allowed", *url)));
    return respond(from_status(app.opener().open_url(*url)));
  }
  if (name == "opener.reveal_item_in_dir") {
    auto path = arg(inv, text{"path"}, respond);
    if (!path) return;
    return respond(from_status(app.opener().reveal_item_in_dir(*path)));
  }
  respond(reject_text(unknown_command_text(inv.command)));
}

}  // namespace zv::app
