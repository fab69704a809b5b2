/*
 * Creates GTK 3 windows that each hold one WebKit view, and lets any thread drive them through
 * handles. GtkWindows owns the records; GTK signals reach the free handlers, which turn them into
 * window events and pass them to the application's callback through forward. A GtkWindowHandle
 * holds its record weakly and brings its work to the main thread: act runs or posts a change,
 * query waits for an answer. The record list has no lock, so it must be touched on the main
 * thread. A window ends in forget, which drops the record and then reports it destroyed.
 */
#include "platform/gtk/gtk_windows.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "platform/gtk/gtk_x11.h"

namespace zv::platform::gtk {

namespace {

core::AppError framework_error(std::string_view text) { return core::app_error_from_framework(text); }
core::AppError window_gone() { return framework_error("window not found"); }
core::AppError loop_ended() { return framework_error("the event loop has ended"); }

// Rounds to the nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3). NaN becomes 0
// and values out of range stop at the limits, because converting them directly would be undefined
// behaviour.
std::int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::uint32_t to_u32(double v) {
  // Negative sizes and NaN both end as 0, so the cast below sees a value that fits.
  if (std::isnan(v) || v <= 0) return 0;
  v = std::round(v);
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// GDK coordinates are logical ("application pixels"); physical is times the scale.
int scale_of(GtkWidget* w) { return std::max(1, gtk_widget_get_scale_factor(w)); }

PhysicalPosition outer_position_of(WindowRecord& r) {
  int s = scale_of(r.window);
  GdkWindow* g = gtk_widget_get_window(r.window);
  // The frame includes the window manager's decorations, but can be asked for once there is a
  // realized GDK window. Until then the position GTK keeps stands in.
  if (g && gtk_widget_get_realized(r.window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(g, &frame);
    // Multiplied as double and clamped afterwards, so a large coordinate times the scale cannot
    // overflow an int. At scale 2, a frame at (100, 50) is reported as (200, 100).
    return {to_i32(double(frame.x) * s), to_i32(double(frame.y) * s)};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(r.window), &x, &y);
  return {to_i32(double(x) * s), to_i32(double(y) * s)};
}

PhysicalSize inner_size_of(WindowRecord& r) {
  int s = scale_of(r.window);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(r.window), &w, &h);
  return {to_u32(double(w) * s), to_u32(double(h) * s)};
}

bool external_scheme(std::string_view uri) {
  for (std::string_view p : {"http://", "https://", "mailto:", "tel:"}) {
    if (uri.size() >= p.size() && g_ascii_strncasecmp(uri.data(), p.data(), p.size()) == 0) return true;
  }
  return false;
}

// Schemes that on_decide_policy lets the view load itself, whichever keys are held. Unlike
// external_scheme, this match is case-sensitive.
bool harmless_scheme(std::string_view uri) {
  for (std::string_view p : {"about:", "data:", "blob:"}) {
    if (uri.starts_with(p)) return true;
  }
  return false;
}

// ---- Signal handlers (main thread). `data` is the WindowRecord. ----

WindowRecord& rec(gpointer data) { return *static_cast<WindowRecord*>(data); }

// Runs the close request through the event handler; true when it was prevented.
bool request_close(WindowRecord& r) {
  // The event carries a pointer to this local, so a handler can veto the close only while forward
  // is running. With no handler installed, the flag stays false and the close goes ahead.
  bool prevented = false;
  WindowEvent ev;
  ev.kind = WindowEventKind::close_requested;
  ev.prevented_ = &prevented;
  r.owner->forward(r, ev);
  return prevented;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  std::shared_ptr<WindowRecord> keep = rec(data).shared_from_this();  // the handler may destroy the window
  WindowRecord& r = *keep;
  if (request_close(r)) return TRUE;
  // The handler let the close pass but has already destroyed the window itself. TRUE stops GTK's
  // default handling from destroying it a second time.
  if (!r.alive) return TRUE;
  return FALSE;  // GTK destroys the window
}

// Reached however the window is destroyed: by on_delete's default handling, a handle or
// destroy_all. The record may be freed when this returns.
void on_destroy(GtkWidget*, gpointer data) { rec(data).owner->forget(rec(data)); }

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  WindowEvent ev;
  ev.kind = WindowEventKind::focused;
  ev.focused = true;
  rec(data).owner->forward(rec(data), ev);
  // FALSE lets GTK go on with its own focus handling.
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  WindowEvent ev;
  ev.kind = WindowEventKind::focused;
  ev.focused = false;
  rec(data).owner->forward(rec(data), ev);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  WindowRecord& r = rec(data);
  // Configure events also arrive for changes of size, so the position is compared with the last
  // one and reported when it differs.
  PhysicalPosition pos = outer_position_of(r);
  if (!r.last_position || *r.last_position != pos) {
    // The first position is the starting point, not a move: it is stored without an event.
    bool first = !r.last_position;
    r.last_position = pos;
    if (!first) {
      WindowEvent ev;
      ev.kind = WindowEventKind::moved;
      ev.position = pos;
      r.owner->forward(r, ev);
    }
  }
  return FALSE;
}

void on_view_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  WindowRecord& r = rec(data);
  // Runs on the view's allocation but measures the window, in physical pixels. Repeated
  // allocations at the same size stop at the next line.
  PhysicalSize size = inner_size_of(r);
  if (r.last_size && *r.last_size == size) return;
  bool first = !r.last_size;
  r.last_size = size;
  // As with positions, the first size is stored silently, so creating a window gives no resize
  // event.
  if (first) return;
  WindowEvent ev;
  ev.kind = WindowEventKind::resized;
  ev.size = size;
  r.owner->forward(r, ev);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // Kept for is_minimized, which falls back on it when the window has no GDK window to ask.
  rec(data).minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
  WindowRecord& r = rec(data);
  int s = scale_of(r.window);
  // last_scale is set at creation, so a notification that brings no new value is dropped.
  if (s == r.last_scale) return;
  r.last_scale = s;
  WindowEvent ev;
  ev.kind = WindowEventKind::scale_changed;
  ev.scale_factor = s;
  // The logical size may be unchanged while the physical one is not: 800x600 goes from 800x600 to
  // 1600x1200 when the scale goes from 1 to 2. The event therefore carries the new size as well.
  ev.size = inner_size_of(r);
  r.owner->forward(r, ev);
}

// Pages stay on the application's origin. Links that want a new window, or a
// Ctrl or Shift click on a web, e-mail or telephone link, open outside.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Other decisions, such as those on responses, are left to WebKit's default by returning FALSE.
  // The cast below is valid for these two types alone.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WindowRecord& r = rec(data);
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // WebKit may give no address; an empty string then matches none of the schemes below.
  std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  bool ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  // No second view is opened from a page. The request is refused in either case, and an external
  // address is handed to the application's opener first.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (external_scheme(uri)) r.owner->open_external(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // With Ctrl or Shift held, a link to an own page does not load here. It falls through, and is
  // opened outside if the origin itself has one of the external schemes, otherwise ignored.
  if (r.owner->is_own_page(uri) && !ctrl_or_shift) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (harmless_scheme(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A plain click on an external link ends here with nothing opened and the page left in place;
  // the modifier is what sends it outside.
  if (external_scheme(uri) && ctrl_or_shift) r.owner->open_external(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  std::fprintf(stderr, "web view of window %s ended (%s); reloading\n", rec(data).label.c_str(),
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
  // Reloads for every reason given, so the window does not stay blank after its web process has
  // gone.
  webkit_web_view_reload(view);
}

GdkWindowEdge edge_for(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::east: return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::north: return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::north_east: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::north_west: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeDirection::south: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::south_east: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeDirection::south_west: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeDirection::west: return GDK_WINDOW_EDGE_WEST;
  }
  // Reached for a value that is none of the enumerators, which a cast could produce.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// The pointer in GDK (logical) root coordinates and an X server time stamp,
// as window-manager requests want them.
struct PointerAt {
  int x = 0;
  int y = 0;
  // GDK_CURRENT_TIME is 0 and stands for "no time known".
  guint32 time = GDK_CURRENT_TIME;
};

PointerAt pointer_for(GtkWidget* window) {
  PointerAt at;
  GdkDisplay* display = gtk_widget_get_display(window);
  // If there is no seat or pointer, the position stays at (0, 0).
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
  }
  at.time = gtk_get_current_event_time();
  // Outside an event GTK has no time to give. Window managers may ignore a request without a real
  // time stamp, so one is obtained through the window.
  if (at.time == GDK_CURRENT_TIME) at.time = x11_server_time(gtk_widget_get_window(window));
  return at;
}

// Same choice of time as in pointer_for, without the pointer: the current event's time if there is
// one, otherwise one from the X server. Window managers compare it with the last user activity
// when deciding whether a window may take focus.
guint32 user_time(GtkWidget* window) {
  guint32 t = gtk_get_current_event_time();
  if (t == GDK_CURRENT_TIME) t = x11_server_time(gtk_widget_get_window(window));
  return t;
}

// The size limits the window manager is told. A window that is not resizable
// is held at its size by equal minimum and maximum (GTK's own non-resizable
// mode would keep it at its first size); otherwise the minimum, if any.
void apply_size_hints(WindowRecord& r, LogicalSize size) {
  GdkGeometry geometry{};
  // Stays 0 for a resizable window without a minimum. The call is still made then, because it
  // clears limits set earlier.
  int hints = 0;
  if (!r.resizable) {
    // Minimum and maximum get the same rounded value, at least 1: 640.5 gives 641 for both, while
    // 0.2 rounds to 0 and is raised to 1.
    geometry.min_width = geometry.max_width = std::max(1, static_cast<int>(std::lround(size.width)));
    geometry.min_height = geometry.max_height = std::max(1, static_cast<int>(std::lround(size.height)));
    hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else if (r.min_size) {
    geometry.min_width = static_cast<int>(std::lround(r.min_size->width));
    geometry.min_height = static_cast<int>(std::lround(r.min_size->height));
    hints = GDK_HINT_MIN_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(r.window), nullptr, &geometry, GdkWindowHints(hints));
}

// GTK's size is already logical, so no scale is applied. Callers pass it to apply_size_hints to
// hold a window at the size it has now.
LogicalSize current_logical_size(WindowRecord& r) {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(r.window), &w, &h);
  return {double(w), double(h)};
}

void apply_content_size(WindowRecord& r, LogicalSize size) {
  // The limits must change before the size. A fixed window going from 800x600 to 1000x700 would
  // otherwise still be bound by its old maximum of 800x600.
  apply_size_hints(r, size);
  // GTK requires a positive width and height, hence the lower bound of 1.
  gtk_window_resize(GTK_WINDOW(r.window), std::max(1, static_cast<int>(std::lround(size.width))),
                    std::max(1, static_cast<int>(std::lround(size.height))));
}

}  // namespace

// Describes a monitor in physical pixels, each monitor using its own scale. One at logical x 1920,
// 1920x1080 with scale 2, is reported at x 3840 with size 3840x2160.
Monitor monitor_info(GdkMonitor* monitor, int index) {
  Monitor m;
  const char* model = gdk_monitor_get_model(monitor);
  // A monitor without a model name is named after its index, for example "monitor-1" for the
  // second one. That name can change when monitors are added or removed.
  m.name = model && *model ? model : fmt::format("monitor-{}", index);
  int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle g{}, w{};
  gdk_monitor_get_geometry(monitor, &g);
  gdk_monitor_get_workarea(monitor, &w);
  m.position = {to_i32(double(g.x) * s), to_i32(double(g.y) * s)};
  m.size = {to_u32(double(g.width) * s), to_u32(double(g.height) * s)};
  m.work_position = {to_i32(double(w.x) * s), to_i32(double(w.y) * s)};
  m.work_size = {to_u32(double(w.width) * s), to_u32(double(w.height) * s)};
  m.scale_factor = s;
  return m;
}

namespace {

// Finds the index that monitor_info needs for its fallback name. A monitor that is not in the list
// gets 0.
int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  }
  return 0;
}

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  // Without a display the list is empty; available_monitors passes that on as a success, not an
  // error.
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) out.push_back(monitor_info(gdk_display_get_monitor(display, i), i));
  return out;
}

}  // namespace

// ---- GtkWindows ----

GtkWindows::GtkWindows(GtkMainThread& main, WebKitWebContext* context, GtkWindowsOptions options)
    : main_(main), context_(context), options_(std::move(options)) {}

// Destroys the windows while options_ still exists, because each one reports its end through
// options_.on_event.
GtkWindows::~GtkWindows() { destroy_all(); }

// Skips records that are no longer alive, so a label is free again as soon as its window is
// forgotten. Call it on the main thread, since records_ is unguarded.
std::shared_ptr<WindowRecord> GtkWindows::find(std::string_view label) const {
  for (const auto& r : records_) {
    if (r->alive && r->label == label) return r;
  }
  return nullptr;
}

core::Result<std::shared_ptr<Window>> GtkWindows::create(const WindowSpec& spec) {
  if (main_.is_main_thread()) return create_on_main(spec);
  std::optional<core::Result<std::shared_ptr<Window>>> out;
  // The lambda refers to spec and out on this stack, so call must not return true before it has
  // run. False means the loop has ended and out was not filled.
  if (!main_.call([&] { out = create_on_main(spec); })) return std::unexpected(loop_ended());
  return std::move(*out);
}

core::Result<std::shared_ptr<Window>> GtkWindows::create_on_main(const WindowSpec& spec) {
  if (spec.label.empty()) return std::unexpected(framework_error("a window needs a label"));
  // Labels are unique among live windows, as find returns the first match. This check and the
  // insertion further down both run on the main thread, so two callers cannot both take one label.
  if (find(spec.label)) {
    return std::unexpected(framework_error(fmt::format("a window with label `{}` already exists", spec.label)));
  }

  auto record = std::make_shared<WindowRecord>();
  record->owner = this;
  record->label = spec.label;
  record->resizable = spec.resizable;
  record->min_size = spec.min_size;
  record->always_on_top = spec.always_on_top;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  record->window = window;
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focus);
  gtk_window_set_default_size(GTK_WINDOW(window), std::max(1, static_cast<int>(std::lround(spec.width))),
                              std::max(1, static_cast<int>(std::lround(spec.height))));
  // The position is passed to GTK as logical coordinates, unlike set_position, which takes
  // physical ones. Without a position the window manager places the window.
  if (spec.position) {
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(spec.position->x)),
                    static_cast<int>(std::lround(spec.position->y)));
  }
  // The visual with an alpha channel has to be chosen before the window is realized. App-paintable
  // stops GTK from filling the background; the view's own background is cleared further down.
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source) {
    // Injected in the top frame only and before the page's own scripts run, so the page can rely
    // on what they set up.
    WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, s);
    // The manager holds its own reference, so this one is given up.
    webkit_user_script_unref(s);
  };
  // The scripts shared by all windows go in before the window's own, which can therefore build on
  // them.
  for (const auto& s : options_.init_scripts) add_script(s);
  for (const auto& s : spec.init_scripts) add_script(s);

  // The context and the script manager can be set only while the view is constructed, so they are
  // passed as properties here.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", scripts, nullptr));
  // The view keeps its own reference to the manager.
  g_object_unref(scripts);
  record->view = view;
  // Looks at the first character alone, so "1" and "10" both switch the developer tools and
  // console output on.
  if (const char* debug = std::getenv("ZINDLE_VELLIX_WEBVIEW_DEBUG"); debug && *debug == '1') {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // The window takes over the view's floating reference, so destroying the window also takes down
  // the view.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  apply_size_hints(*record, {spec.width, spec.height});

  // The handlers get a bare pointer that keeps nothing alive. It stays valid because records_ owns
  // the record, and forget disconnects the handlers before letting it go.
  WindowRecord* data = record.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), data);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), data);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), data);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), data);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), data);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), data);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale), data);
  g_signal_connect(view, "size-allocate", G_CALLBACK(on_view_allocate), data);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), data);

  record->last_scale = scale_of(window);
  // The record owns the handle and the handle refers back weakly; two strong references would keep
  // each other alive. Until this is set, forward drops events, so none leave a half-built window.
  record->handle = std::make_shared<GtkWindowHandle>(main_, record);
  // Added before the load starts, so that lookups by label or view find the window once its page
  // is running.
  records_.push_back(record);

  // Leading slashes are removed from the address, since the origin already gets one: "/a.html" and
  // "a.html" both become origin + "/a.html", and an empty address gives the root page.
  std::string uri = options_.origin + "/";
  std::string_view url = spec.url;
  while (url.starts_with('/')) url.remove_prefix(1);
  uri += url;
  webkit_web_view_load_uri(view, uri.c_str());

  // The view is shown even in a hidden window, so showing the window later is enough to make the
  // content visible.
  gtk_widget_show(GTK_WIDGET(view));
  if (spec.visible) gtk_widget_show(window);
  return std::shared_ptr<Window>(record->handle);
}

std::shared_ptr<Window> GtkWindows::get(std::string_view label) {
  std::shared_ptr<Window> out;
  auto look = [&] {
    if (auto r = find(label)) out = r->handle;
  };
  if (main_.is_main_thread()) {
    look();
  } else {
    // If the loop has ended, the lookup does not run and the result is null, the same as for an
    // unknown label.
    main_.call(look);
  }
  return out;
}

std::vector<std::string> GtkWindows::labels() {
  std::vector<std::string> out;
  auto collect = [&] {
    for (const auto& r : records_) {
      if (r->alive) out.push_back(r->label);
    }
  };
  if (main_.is_main_thread()) {
    collect();
  } else {
    // An ended loop gives an empty list here, not an error.
    main_.call(collect);
  }
  return out;
}

core::Result<std::optional<Monitor>> GtkWindows::primary_monitor() {
  std::optional<Monitor> out;
  auto look = [&] {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // Some setups have no primary monitor; the first in the list is then taken. With no display or
    // no monitors, the result is an empty optional and still a success.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (m) out = monitor_info(m, monitor_index(display, m));
  };
  if (main_.is_main_thread()) {
    look();
  } else if (!main_.call(look)) {
    return std::unexpected(loop_ended());
  }
  return out;
}

core::Result<std::vector<Monitor>> GtkWindows::available_monitors() {
  std::vector<Monitor> out;
  if (main_.is_main_thread()) {
    out = all_monitors();
  } else if (!main_.call([&] { out = all_monitors(); })) {
    return std::unexpected(loop_ended());
  }
  return out;
}

// Takes a physical point and searches the list in physical pixels, returning the first monitor
// that contains it, or an empty optional for a point outside them all.
core::Result<std::optional<Monitor>> GtkWindows::monitor_from_point(double x, double y) {
  auto monitors = available_monitors();
  if (!monitors) return std::unexpected(monitors.error());
  for (const Monitor& m : *monitors) {
    // Left and top edges belong to the monitor, right and bottom do not, so neighbours do not
    // share a point: with x 0 and width 1920, 1919.5 is inside and 1920 is not. Adding in double
    // keeps a negative position from being mixed with an unsigned size.
    if (x >= m.position.x && y >= m.position.y && x < double(m.position.x) + m.size.width &&
        y < double(m.position.y) + m.size.height) {
      return std::optional<Monitor>(m);
    }
  }
  return std::optional<Monitor>();
}

core::Result<CursorPosition> GtkWindows::cursor_position() {
  std::optional<CursorPosition> out;
  auto look = [&] {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
    // The pointer's logical position is scaled by the monitor it is on: (100, 50) on a monitor
    // with scale 2 gives (200, 100).
    double s = m ? std::max(1, gdk_monitor_get_scale_factor(m)) : 1;
    out = CursorPosition{x * s, y * s};
  };
  if (main_.is_main_thread()) {
    look();
  } else if (!main_.call(look)) {
    return std::unexpected(loop_ended());
  }
  // The lookup ran but found no display, seat or pointer. This is kept apart from the loop having
  // ended.
  if (!out) return std::unexpected(framework_error("no pointer device"));
  return *out;
}

// Tells which window a view belongs to; an empty string means no live window has it. Reads
// records_ directly, so it belongs on the main thread.
std::string GtkWindows::label_for_view(WebKitWebView* view) const {
  for (const auto& r : records_) {
    if (r->alive && r->view == view) return r->label;
  }
  return {};
}

void GtkWindows::eval_everywhere(const std::string& script, const std::function<bool(std::string_view)>& allowed) {
  auto records = records_;  // a script cannot close a window synchronously, but stay safe
  for (const auto& r : records) {
    // An empty filter lets the script run in all windows.
    if (allowed && !allowed(r->label)) continue;
    // The length is passed, so the script need not be null-terminated. No callback is given: the
    // script's result and errors do not come back here.
    if (r->alive) webkit_web_view_evaluate_javascript(r->view, script.data(), static_cast<gssize>(script.size()),
                                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void GtkWindows::eval_in(std::string_view label, const std::string& script) {
  if (auto r = find(label)) {
    webkit_web_view_evaluate_javascript(r->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

void GtkWindows::destroy_all() {
  // Works on a copy, because destroying a window calls forget through on_destroy, and that erases
  // from records_ during the loop. The copy also keeps each record alive until the loop is done.
  auto records = records_;
  for (const auto& r : records) {
    if (r->alive) gtk_widget_destroy(r->window);
  }
  records_.clear();
}

void GtkWindows::forward(WindowRecord& record, const WindowEvent& event) {
  // Events are dropped if the application gave no callback or the record has no handle yet.
  if (!options_.on_event || !record.handle) return;
  // The callback may destroy the window and drop its record; this reference keeps the handle valid
  // until the callback returns.
  std::shared_ptr<GtkWindowHandle> keep = record.handle;
  options_.on_event(*keep, event);
}

// The single end of a window's record. Clearing alive first makes a repeated call harmless, and
// the checks in act, query and find then treat the window as gone.
void GtkWindows::forget(WindowRecord& record) {
  if (!record.alive) return;
  record.alive = false;
  // The handlers were connected with the record as data and must go before the record can be
  // freed.
  g_signal_handlers_disconnect_by_data(record.window, &record);
  g_signal_handlers_disconnect_by_data(record.view, &record);
  // Takes over the list's reference, which may be the last one, so that record is still valid for
  // the final event below.
  std::shared_ptr<WindowRecord> keep;
  auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.get() == &record; });
  if (it != records_.end()) {
    keep = *it;
    records_.erase(it);
  }
  // Sent after the record has left the list, so a handler that looks up the label no longer finds
  // this window and may create a new one with it.
  WindowEvent ev;
  ev.kind = WindowEventKind::destroyed;
  forward(record, ev);
}

bool GtkWindows::is_own_page(std::string_view uri) const {
  const std::string& o = options_.origin;
  return uri.starts_with(o) && (uri.size() == o.size() || uri[o.size()] == '/' || uri[o.size()] == '?');
}

void GtkWindows::open_external(std::string_view uri) const {
  if (options_.open_external) options_.open_external(uri);
}

// ---- GtkWindowHandle ----

GtkWindowHandle::GtkWindowHandle(GtkMainThread& main, std::shared_ptr<WindowRecord> record)
    : main_(main), record_(record), label_(record->label) {}

// Runs a change on the main thread. Called there, it acts at once and returns the action's own
// status; from another thread, or with always_post, it queues the action, and success then means
// only that it was queued.
core::Status GtkWindowHandle::act(std::function<core::Status(WindowRecord&)> action, bool always_post) {
  if (main_.is_main_thread() && !always_post) {
    auto r = record_.lock();
    if (!r || !r->alive) return std::unexpected(window_gone());
    return action(*r);
  }
  // Off the main thread just the weak pointer is tested, because alive belongs to the main thread.
  // The posted task tests both again.
  if (record_.expired()) return std::unexpected(window_gone());
  if (main_.ended()) return std::unexpected(loop_ended());
  // The weak pointer lets the window go away before the task runs; the task then does nothing. The
  // action's status is discarded, as the caller has already returned.
  main_.post([weak = record_, action = std::move(action)] {
    if (auto r = weak.lock(); r && r->alive) (void)action(*r);
  });
  return {};
}

template <class T>
core::Result<T> GtkWindowHandle::query(std::function<core::Result<T>(WindowRecord&)> q) {
  // Looks the record up inside the task, on the main thread, where alive may be read and the
  // record cannot vanish under q.
  auto run = [&]() -> core::Result<T> {
    auto r = record_.lock();
    if (!r || !r->alive) return std::unexpected(window_gone());
    return q(*r);
  };
  if (main_.is_main_thread()) return run();
  std::optional<core::Result<T>> out;
  // Unlike act, this waits, since the caller needs the value. After a true result out has been
  // filled, which is why it can be dereferenced below.
  if (!main_.call([&] { out = run(); })) return std::unexpected(loop_ended());
  return std::move(*out);
}

core::Status GtkWindowHandle::show() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_widget_show(r.window);
    return {};
  });
}

core::Status GtkWindowHandle::show_inactive() {
  return act([](WindowRecord& r) -> core::Status {
    // The setting matters at the moment the window is mapped, so it is switched off around the
    // show and then put back for later calls.
    gboolean before = gtk_window_get_focus_on_map(GTK_WINDOW(r.window));
    gtk_window_set_focus_on_map(GTK_WINDOW(r.window), FALSE);
    gtk_widget_show(r.window);
    gtk_window_set_focus_on_map(GTK_WINDOW(r.window), before);
    return {};
  });
}

core::Status GtkWindowHandle::hide() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_widget_hide(r.window);
    return {};
  });
}

core::Status GtkWindowHandle::set_focus() {
  return act([](WindowRecord& r) -> core::Status {
    // Presenting also shows a hidden window and restores a minimized one. The time stamp helps the
    // window manager accept the change of focus.
    gtk_window_present_with_time(GTK_WINDOW(r.window), user_time(r.window));
    return {};
  });
}

core::Status GtkWindowHandle::raise() {
  return act([](WindowRecord& r) -> core::Status {
    // Restacks without asking for focus. Before the window is realized there is nothing to raise,
    // and the call still succeeds.
    if (GdkWindow* g = gtk_widget_get_window(r.window)) gdk_window_raise(g);
    return {};
  });
}

core::Status GtkWindowHandle::minimize() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_window_iconify(GTK_WINDOW(r.window));
    return {};
  });
}

core::Status GtkWindowHandle::unminimize() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_window_deiconify(GTK_WINDOW(r.window));
    return {};
  });
}

core::Status GtkWindowHandle::maximize() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_window_maximize(GTK_WINDOW(r.window));
    return {};
  });
}

core::Status GtkWindowHandle::unmaximize() {
  return act([](WindowRecord& r) -> core::Status {
    gtk_window_unmaximize(GTK_WINDOW(r.window));
    return {};
  });
}

core::Status GtkWindowHandle::toggle_maximize() {
  return act([](WindowRecord& r) -> core::Status {
    // The state is read when the action runs, so two queued toggles cancel out once the first has
    // taken effect.
    if (gtk_window_is_maximized(GTK_WINDOW(r.window))) {
      gtk_window_unmaximize(GTK_WINDOW(r.window));
    } else {
      gtk_window_maximize(GTK_WINDOW(r.window));
    }
    return {};
  });
}

core::Status GtkWindowHandle::close() {
  // Posted even from the main thread, so the close handler does not run inside the caller, which
  // may itself be an event handler.
  return act(
      [](WindowRecord& r) -> core::Status {
        if (request_close(r)) return {};
        // The handler may have destroyed the window already without preventing the close.
        if (r.alive) gtk_widget_destroy(r.window);
        return {};
      },
      /*always_post=*/true);
}

core::Status GtkWindowHandle::destroy() {
  // Skips the close request, so it cannot be prevented; the destroyed event is still sent through
  // forget.
  return act([](WindowRecord& r) -> core::Status {
    gtk_widget_destroy(r.window);
    return {};
  });
}

core::Status GtkWindowHandle::set_title(std::string_view title) {
  // Copies the text, because the action may run after the caller's string_view has become invalid.
  return act([t = std::string(title)](WindowRecord& r) -> core::Status {
    gtk_window_set_title(GTK_WINDOW(r.window), t.c_str());
    return {};
  });
}

core::Status GtkWindowHandle::set_size(PhysicalSize size) {
  return act([size](WindowRecord& r) -> core::Status {
    // A double, so the division keeps fractions: at scale 2, 1601 physical pixels become 800.5 and
    // are rounded to 801 further down.
    double s = scale_of(r.window);
    apply_content_size(r, {size.width / s, size.height / s});
    return {};
  });
}

core::Status GtkWindowHandle::set_logical_size(LogicalSize size) {
  return act([size](WindowRecord& r) -> core::Status {
    apply_content_size(r, size);
    return {};
  });
}

core::Status GtkWindowHandle::set_min_size(std::optional<LogicalSize> size) {
  return act([size](WindowRecord& r) -> core::Status {
    r.min_size = size;
    // Passing an empty size removes the minimum. On a window that is not resizable the value is
    // stored but takes effect only once resizing is allowed again.
    apply_size_hints(r, current_logical_size(r));
    return {};
  });
}

core::Status GtkWindowHandle::set_position(PhysicalPosition position) {
  return act([position](WindowRecord& r) -> core::Status {
    double s = scale_of(r.window);
    // Rounds halves away from zero on both sides of the origin: at scale 2, 301 becomes 151 and
    // -301 becomes -151.
    gtk_window_move(GTK_WINDOW(r.window), static_cast<int>(std::lround(position.x / s)),
                    static_cast<int>(std::lround(position.y / s)));
    return {};
  });
}

core::Status GtkWindowHandle::set_always_on_top(bool on) {
  return act([on](WindowRecord& r) -> core::Status {
    // Above and below exclude each other, so turning one on lifts the other; turning it off leaves
    // the other as it is.
    if (on) gtk_window_set_keep_below(GTK_WINDOW(r.window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(r.window), on);
    r.always_on_top = on;
    return {};
  });
}

core::Status GtkWindowHandle::set_always_on_bottom(bool on) {
  return act([on](WindowRecord& r) -> core::Status {
    if (on) {
      gtk_window_set_keep_above(GTK_WINDOW(r.window), FALSE);
      // Keeps the record in step, since is_always_on_top answers from it and not from GTK.
      r.always_on_top = false;
    }
    gtk_window_set_keep_below(GTK_WINDOW(r.window), on);
    return {};
  });
}

core::Status GtkWindowHandle::set_skip_taskbar(bool skip) {
  return act([skip](WindowRecord& r) -> core::Status {
    // Taskbar and pager are switched together, as at creation.
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(r.window), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(r.window), skip);
    return {};
  });
}

core::Status GtkWindowHandle::set_decorations(bool on) {
  return act([on](WindowRecord& r) -> core::Status {
    gtk_window_set_decorated(GTK_WINDOW(r.window), on);
    return {};
  });
}

// Under X11 the shadow belongs to the window manager or compositor; there is
// nothing for the window itself to switch.
core::Status GtkWindowHandle::set_shadow(bool) {
  // Still goes through act, so a window that has gone is reported as it is for other calls.
  return act([](WindowRecord&) -> core::Status { return {}; });
}

core::Status GtkWindowHandle::set_resizable(bool on) {
  return act([on](WindowRecord& r) -> core::Status {
    r.resizable = on;
    // Fixes the window at the size it has now, not the one it was created with: if the user
    // enlarged it from 800x600 to 1000x700, it is held at 1000x700. Turning resizing back on
    // leaves just the minimum, if any.
    apply_size_hints(r, current_logical_size(r));
    return {};
  });
}

core::Status GtkWindowHandle::start_dragging() {
  return act([](WindowRecord& r) -> core::Status {
    // A hidden window cannot be dragged. The caller sees this error on the main thread; from other
    // threads act has already returned.
    if (!gtk_widget_get_visible(r.window)) return std::unexpected(framework_error("window is not shown"));
    PointerAt at = pointer_for(r.window);
    // Button 1 is the primary button. From here the window manager moves the window, using root
    // coordinates and the time stamp from pointer_for.
    gtk_window_begin_move_drag(GTK_WINDOW(r.window), 1, at.x, at.y, at.time);
    return {};
  });
}

core::Status GtkWindowHandle::start_resize_dragging(ResizeDirection direction) {
  return act([direction](WindowRecord& r) -> core::Status {
    if (!gtk_widget_get_visible(r.window)) return std::unexpected(framework_error("window is not shown"));
    PointerAt at = pointer_for(r.window);
    // Works like start_dragging, with the edge or corner that is to follow the pointer.
    gtk_window_begin_resize_drag(GTK_WINDOW(r.window), edge_for(direction), 1, at.x, at.y, at.time);
    return {};
  });
}

core::Status GtkWindowHandle::eval(std::string_view script) {
  // The script is copied for the queued case. Success means it was handed to the view, not that it
  // ran without error.
  return act([s = std::string(script)](WindowRecord& r) -> core::Status {
    webkit_web_view_evaluate_javascript(r.view, s.data(), static_cast<gssize>(s.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return {};
  });
}

core::Result<bool> GtkWindowHandle::is_visible() {
  return query<bool>([](WindowRecord& r) -> core::Result<bool> { return gtk_widget_get_visible(r.window) != 0; });
}

core::Result<bool> GtkWindowHandle::is_minimized() {
  return query<bool>([](WindowRecord& r) -> core::Result<bool> {
    // GDK's current state is preferred; the flag kept by on_window_state serves while there is no
    // GDK window.
    if (GdkWindow* g = gtk_widget_get_window(r.window)) {
      return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }
    return r.minimized;
  });
}

core::Result<bool> GtkWindowHandle::is_maximized() {
  return query<bool>(
      [](WindowRecord& r) -> core::Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(r.window)) != 0; });
}

core::Result<bool> GtkWindowHandle::is_focused() {
  return query<bool>(
      [](WindowRecord& r) -> core::Result<bool> { return gtk_window_is_active(GTK_WINDOW(r.window)) != 0; });
}

core::Result<bool> GtkWindowHandle::is_decorated() {
  return query<bool>(
      [](WindowRecord& r) -> core::Result<bool> { return gtk_window_get_decorated(GTK_WINDOW(r.window)) != 0; });
}

core::Result<bool> GtkWindowHandle::is_always_on_top() {
  // Gives the last value requested through this code, not whether the window manager honoured it.
  return query<bool>([](WindowRecord& r) -> core::Result<bool> { return r.always_on_top; });
}

core::Result<std::string> GtkWindowHandle::title() {
  return query<std::string>([](WindowRecord& r) -> core::Result<std::string> {
    const char* t = gtk_window_get_title(GTK_WINDOW(r.window));
    // GTK may return null for a window without a title, and building a std::string from null is
    // not allowed.
    return std::string(t ? t : "");
  });
}

core::Result<PhysicalPosition> GtkWindowHandle::inner_position() {
  return query<PhysicalPosition>([](WindowRecord& r) -> core::Result<PhysicalPosition> {
    GdkWindow* g = gtk_widget_get_window(r.window);
    // Before the window is realized there is no separate content position, so the outer one is
    // returned.
    if (!g || !gtk_widget_get_realized(r.window)) return outer_position_of(r);
    int s = scale_of(r.window);
    int x = 0, y = 0;
    // The origin is the top left corner of the content in root coordinates, whereas outer_position
    // uses the frame around it. With a window manager's title bar, the two differ by the
    // decorations.
    gdk_window_get_origin(g, &x, &y);
    return PhysicalPosition{to_i32(double(x) * s), to_i32(double(y) * s)};
  });
}

core::Result<PhysicalPosition> GtkWindowHandle::outer_position() {
  return query<PhysicalPosition>([](WindowRecord& r) -> core::Result<PhysicalPosition> { return outer_position_of(r); });
}

core::Result<PhysicalSize> GtkWindowHandle::inner_size() {
  return query<PhysicalSize>([](WindowRecord& r) -> core::Result<PhysicalSize> { return inner_size_of(r); });
}

core::Result<PhysicalSize> GtkWindowHandle::outer_size() {
  return query<PhysicalSize>([](WindowRecord& r) -> core::Result<PhysicalSize> {
    GdkWindow* g = gtk_widget_get_window(r.window);
    // The frame is not known before realization; the content size is the nearest answer then.
    if (!g || !gtk_widget_get_realized(r.window)) return inner_size_of(r);
    int s = scale_of(r.window);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(g, &frame);
    return PhysicalSize{to_u32(double(frame.width) * s), to_u32(double(frame.height) * s)};
  });
}

core::Result<double> GtkWindowHandle::scale_factor() {
  return query<double>([](WindowRecord& r) -> core::Result<double> { return double(scale_of(r.window)); });
}

core::Result<std::optional<Monitor>> GtkWindowHandle::current_monitor() {
  return query<std::optional<Monitor>>([](WindowRecord& r) -> core::Result<std::optional<Monitor>> {
    GdkDisplay* display = gtk_widget_get_display(r.window);
    GdkMonitor* m = nullptr;
    GdkWindow* g = gtk_widget_get_window(r.window);
    // A realized window is matched by the window itself, otherwise by the position GTK keeps for
    // it.
    if (g && gtk_widget_get_realized(r.window)) {
      m = gdk_display_get_monitor_at_window(display, g);
    } else {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(r.window), &x, &y);
      m = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (!m) return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_info(m, monitor_index(display, m)));
  });
}

core::Result<std::uint64_t> GtkWindowHandle::native_handle() {
  return query<std::uint64_t>([](WindowRecord& r) -> core::Result<std::uint64_t> {
    // The X window exists once the widget is realized. Realizing creates it without showing it, so
    // a hidden window has an id too.
    gtk_widget_realize(r.window);
    return x11_window_id(gtk_widget_get_window(r.window));
  });
}

}  // namespace zv::platform::gtk
