/*
 * Keeps the list of window records and builds, finds, scripts and destroys the windows behind
 * them. A new window gets its web view, size limits, signals and handle before it is listed, and
 * only then does its page load. forget takes a record off the list and sends the destroyed event,
 * so loops that may lead there walk a copy of the list. create, get and labels pass to the main
 * thread when called from another; the other methods touch the records directly and belong on that
 * thread.
 */
#include "platform/gtk/window_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "platform/gtk/errors.h"
#include "platform/gtk/window_geometry.h"
#include "platform/gtk/window_handle.h"
#include "platform/gtk/window_signals.h"

namespace zv::platform::gtk {

GtkWindows::GtkWindows(GtkMainThread& main, WebKitWebContext* context, GtkWindowsOptions options)
    : main_(main), context_(context), options_(std::move(options)) {
  // Null when no display has been opened; there is then nothing to watch.
  watched_screen_ = gdk_screen_get_default();
  if (watched_screen_) {
    g_signal_connect(watched_screen_, "monitors-changed", G_CALLBACK(&GtkWindows::on_monitors_changed), this);
    g_signal_connect(watched_screen_, "size-changed", G_CALLBACK(&GtkWindows::on_monitors_changed), this);
  }
}

// The handlers and the timer hold a bare `this`, so they are cut off before anything is torn down.
// The windows go last, while the options and their callbacks still exist to receive the destroyed
// events.
GtkWindows::~GtkWindows() {
  if (followed_screen_) g_signal_handlers_disconnect_by_data(followed_screen_, this);
  if (watched_screen_) g_signal_handlers_disconnect_by_data(watched_screen_, this);
  if (screen_timer_ != 0) g_source_remove(screen_timer_);
  destroy_all();
}

// A mode change or a monitor unplugged comes as several signals in a row: the
// windows are looked at once they have settled.
void GtkWindows::on_monitors_changed(GdkScreen* /*screen*/, gpointer data) {
  auto* self = static_cast<GtkWindows*>(data);
  if (self->screen_timer_ != 0) g_source_remove(self->screen_timer_);
  // Each signal starts the wait afresh: three that come closer together than the wait lead to one
  // pass, timed from the last.
  self->screen_timer_ = g_timeout_add(kScreenSettleMs, &GtkWindows::on_monitors_settled, self);
}

gboolean GtkWindows::on_monitors_settled(gpointer data) {
  auto* self = static_cast<GtkWindows*>(data);
  // The source ends with this call, so its id is cleared at once; a stale one would later be
  // handed to g_source_remove.
  self->screen_timer_ = 0;
  auto records = self->records_;
  for (const auto& r : records) {
    if (r->alive) apply_size_hints(*r, current_logical_size(*r));
  }
  // Told last, so the listener finds the windows with their new limits.
  if (self->options_.on_screen_changed) self->options_.on_screen_changed();
  return G_SOURCE_REMOVE;
}

namespace {

// A see-through window takes the RGBA visual and a clear page background only
// on a composited screen: without a compositor its clear pixels show black, so
// it keeps the system visual and the web view's own opaque background.
void apply_transparency(GtkWidget* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  // Null both without a compositor and when the screen offers no RGBA visual; either way the
  // window becomes opaque.
  GdkVisual* rgba = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
  gtk_widget_set_visual(window, rgba ? rgba : gdk_screen_get_system_visual(screen));
  // App-paintable keeps GTK from filling the window with the theme's background, which would cover
  // the transparency.
  gtk_widget_set_app_paintable(window, rgba != nullptr);
  if (view) {
    GdkRGBA background = rgba ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{1, 1, 1, 1};
    webkit_web_view_set_background_color(view, &background);
  }
}

}  // namespace

void GtkWindows::follow_compositing(GtkWidget* window) {
  // One connection is enough, since its handler goes through every transparent window on the list.
  if (followed_screen_) return;
  followed_screen_ = gtk_widget_get_screen(window);
  g_signal_connect(followed_screen_, "composited-changed", G_CALLBACK(&GtkWindows::on_composited_changed), this);
}

// A realized window cannot change its visual: each transparent one is taken
// off the screen, made again on the new visual and shown as it was.
void GtkWindows::on_composited_changed(GdkScreen* /*screen*/, gpointer data) {
  auto* self = static_cast<GtkWindows*>(data);
  auto records = self->records_;
  for (const auto& r : records) {
    if (!r->alive || !r->transparent) continue;
    // Visibility and position are read before the window is hidden, as hiding changes the first
    // and can lose the second.
    const bool shown = gtk_widget_get_visible(r->window);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(r->window), &x, &y);
    if (gtk_widget_get_realized(r->window)) {
      gtk_widget_hide(r->window);
      gtk_widget_unrealize(r->window);
    }
    apply_transparency(r->window, r->view);
    // The window manager treats the remade window as a new one, so the old position is asked for
    // again before it is shown.
    gtk_window_move(GTK_WINDOW(r->window), x, y);
    if (shown) gtk_widget_show(r->window);
  }
}

// create_on_main refuses a label already in use by a live window, so the first match is the only
// one.
std::shared_ptr<WindowRecord> GtkWindows::find(std::string_view label) const {
  for (const auto& r : records_) {
    if (r->alive && r->label == label) return r;
  }
  return nullptr;
}

core::Result<std::shared_ptr<Window>> GtkWindows::create(const WindowSpec& spec) {
  if (main_.is_main_thread()) return create_on_main(spec);
  std::optional<core::Result<std::shared_ptr<Window>>> out;
  // `spec` and `out` can be captured by reference because the call returns only when the work is
  // done or will not be done.
  if (!main_.call([&] { out = create_on_main(spec); })) return std::unexpected(loop_ended());
  return std::move(*out);
}

core::Result<std::shared_ptr<Window>> GtkWindows::create_on_main(const WindowSpec& spec) {
  if (spec.label.empty()) return std::unexpected(framework_error("a window needs a label"));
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
  // The size is fitted to the monitor, then rounded and kept at 1 or more, because GTK reads -1 as
  // no default size: a width of 0.4 would round to 0 and becomes 1.
  const LogicalSize first = initial_size(*record, {spec.width, spec.height});
  gtk_window_set_default_size(GTK_WINDOW(window), std::max(1, static_cast<int>(std::lround(first.width))),
                              std::max(1, static_cast<int>(std::lround(first.height))));
  if (spec.position) {
    // The requested position is already logical, so it is not divided by the scale as in
    // set_position.
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(spec.position->x)),
                    static_cast<int>(std::lround(spec.position->y)));
  }

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source) {
    // Runs in the top frame only, ahead of the page's own scripts; embedded frames do not get it.
    WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, s);
    webkit_user_script_unref(s);
  };
  // The scripts shared by all windows are added ahead of this window's own, which can then build
  // on them.
  for (const auto& s : options_.init_scripts) add_script(s);
  for (const auto& s : spec.init_scripts) add_script(s);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", scripts, nullptr));
  g_object_unref(scripts);
  record->view = view;
  // Only the first character counts: "1" and "10" switch the developer tools on, "true" does not.
  if (const char* debug = std::getenv("ZINDLE_VELLIX_WEBVIEW_DEBUG"); debug && *debug == '1') {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  record->transparent = spec.transparent;
  if (spec.transparent) {
    // Must come before the window is realized, as the visual is fixed from then on.
    apply_transparency(window, view);
    follow_compositing(window);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  apply_size_hints(*record, first);

  // Connected before the page is loaded, so that no signal of the load is missed.
  connect_window_signals(*record);

  record->last_scale = scale_of(window);
  record->handle = std::make_shared<GtkWindowHandle>(main_, record);
  // Listed before the load starts, so that a request from the page's first script can already be
  // traced to its label.
  records_.push_back(record);

  std::string uri = options_.origin + "/";
  // Leading slashes are dropped because one was just added: "index.html" and "/index.html" give
  // the same address, and an empty url gives the origin's root.
  std::string_view url = spec.url;
  while (url.starts_with('/')) url.remove_prefix(1);
  uri += url;
  webkit_web_view_load_uri(view, uri.c_str());

  gtk_widget_show(GTK_WIDGET(view));
  if (spec.visible) gtk_widget_show(window);
  return std::shared_ptr<Window>(record->handle);
}

// Null when no live window has the label, and also when the main loop has ended and the lookup
// could not run.
std::shared_ptr<Window> GtkWindows::get(std::string_view label) {
  std::shared_ptr<Window> out;
  auto look = [&] {
    if (auto r = find(label)) out = r->handle;
  };
  if (main_.is_main_thread()) {
    look();
  } else {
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
    // If the loop has ended nothing is collected and the list comes back empty.
    main_.call(collect);
  }
  return out;
}

std::string GtkWindows::label_for_view(WebKitWebView* view) const {
  for (const auto& r : records_) {
    // An empty label stands both for an unknown view and for one that has left the application's
    // page, so callers cannot tell the two apart.
    if (r->alive && r->view == view) return shows_own_page(*r) ? r->label : std::string();
  }
  return {};
}

void GtkWindows::eval_everywhere(const std::string& script, const std::function<bool(std::string_view)>& allowed) {
  auto records = records_;  // a script cannot close a window synchronously, but stay safe
  for (const auto& r : records) {
    // An empty `allowed` lets every window through.
    if (allowed && !allowed(r->label)) continue;
    if (r->alive && shows_own_page(*r))
      webkit_web_view_evaluate_javascript(r->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  }
}

void GtkWindows::eval_in(std::string_view label, const std::string& script) {
  if (auto r = find(label); r && shows_own_page(*r)) {
    webkit_web_view_evaluate_javascript(r->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void GtkWindows::destroy_all() {
  // Destroying a window can lead to forget, which erases from records_ and would invalidate a loop
  // over the list itself.
  auto records = records_;
  for (const auto& r : records) {
    if (r->alive) gtk_widget_destroy(r->window);
  }
  records_.clear();
}

void GtkWindows::forward(WindowRecord& record, const WindowEvent& event) {
  if (!options_.on_event || !record.handle) return;
  // Holds the handle for the length of the callback, which may let go of the record that owns it.
  // Events that come before create_on_main has set the handle are dropped above.
  std::shared_ptr<GtkWindowHandle> keep = record.handle;
  options_.on_event(*keep, event);
}

void GtkWindows::forget(WindowRecord& record) {
  // Makes a second call harmless, so the destroyed event is sent once per window.
  if (!record.alive) return;
  record.alive = false;
  // These handlers carry the record's address as their data and must not fire after it is freed.
  g_signal_handlers_disconnect_by_data(record.window, &record);
  g_signal_handlers_disconnect_by_data(record.view, &record);
  // The list may hold the last strong pointer; without this one the erase could free `record`
  // while it is still needed below.
  std::shared_ptr<WindowRecord> keep;
  auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.get() == &record; });
  if (it != records_.end()) {
    keep = *it;
    records_.erase(it);
  }
  WindowEvent ev;
  ev.kind = WindowEventKind::destroyed;
  // Sent when the record is already dead and unlisted: a listener can reuse the label at once,
  // while calls through the handle report the window as gone.
  forward(record, ev);
}

// The application's page is its index page at the origin, with any query or
// fragment. Its other addresses (scripts, pictures, the bridge's routes) are a
// page's resources, never a page: a picture dragged from one window onto
// another would otherwise replace that window's page with the picture.
bool GtkWindows::is_own_page(std::string_view uri) const {
  const std::string& o = options_.origin;
  if (!uri.starts_with(o)) return false;
  std::string_view rest = uri.substr(o.size());
  // With no "?" or "#" the whole rest is taken. "/index.html?a=1#b" is cut to "/index.html" and
  // counts as the page; "/logo.png" does not. Nor does an address that merely begins with the
  // origin's text: a longer host name leaves a rest such as ".org".
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  return path.empty() || path == "/" || path == "/index.html";
}

bool GtkWindows::shows_own_page(const WindowRecord& record) const {
  // Null until the view has been given something to load.
  const char* uri = webkit_web_view_get_uri(record.view);
  return uri != nullptr && is_own_page(uri);
}

void GtkWindows::open_external(std::string_view uri) const {
  if (options_.open_external) options_.open_external(uri);
}

std::optional<FileInputTexts> GtkWindows::file_input_texts() const {
  // No value tells the caller that no texts were supplied.
  if (!options_.file_input_texts) return std::nullopt;
  return options_.file_input_texts();
}

void GtkWindows::files_dropped(WindowRecord& record, const std::vector<std::string>& paths, PhysicalPosition at) const {
  if (options_.on_file_drop && record.alive) options_.on_file_drop(record.label, paths, at);
}

}  // namespace zv::platform::gtk
