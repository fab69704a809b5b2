/*
 * Keeps a WindowRecord in step with its GTK window and web view, and passes what changed to the
 * record's owner. connect_window_signals hands the bare record to each handler as its data.
 * Position, size and scale are compared with the last value in the record, so a repeated signal
 * makes no repeated event. A file drop takes three handlers in turn (motion, drop, data received),
 * the last two linked by pending_drop. The boolean results matter: TRUE ends the signal before
 * GTK's or WebKit's own handling, FALSE lets that go on.
 */
#include "platform/gtk/window_signals.h"

#include <cstdio>
#include <memory>

#include "platform/gtk/shell.h"
#include "platform/gtk/text_viewer.h"
#include "platform/gtk/window_geometry.h"

namespace zv::platform::gtk {

namespace {

bool external_scheme(std::string_view uri) {
  for (std::string_view p : {"http://", "https://", "mailto:", "tel:"}) {
    if (uri.size() >= p.size() && g_ascii_strncasecmp(uri.data(), p.data(), p.size()) == 0) return true;
  }
  return false;
}

// Documents a view may go on to although they are not the application's page. A view showing one
// counts as no window (GtkWindows::label_for_view).
bool harmless_scheme(std::string_view uri) {
  for (std::string_view p : {"about:", "data:", "blob:"}) {
    if (uri.starts_with(p)) return true;
  }
  return false;
}

// Signal handlers below get the WindowRecord as `data`.
WindowRecord& rec(gpointer data) { return *static_cast<WindowRecord*>(data); }

}  // namespace

// The event carries a pointer to a local flag, so the handler has to decide before forward
// returns; an answer given later would write to a dead variable. The caller keeps the record alive
// across the call, as on_delete does.
bool request_close(WindowRecord& r) {
  bool prevented = false;
  WindowEvent ev;
  ev.kind = WindowEventKind::close_requested;
  ev.prevented_ = &prevented;
  r.owner->forward(r, ev);
  return prevented;
}

namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  std::shared_ptr<WindowRecord> keep = rec(data).shared_from_this();  // the handler may destroy the window
  WindowRecord& r = *keep;
  if (request_close(r)) return TRUE;
  // The handler may have destroyed the window itself without preventing the close. TRUE then keeps
  // GTK from destroying it a second time.
  if (!r.alive) return TRUE;
  return FALSE;  // GTK destroys the window
}

// Nothing reads the record after forget, which may drop the last reference to it.
void on_destroy(GtkWidget*, gpointer data) { rec(data).owner->forget(rec(data)); }

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  WindowEvent ev;
  ev.kind = WindowEventKind::focused;
  ev.focused = true;
  rec(data).owner->forward(rec(data), ev);
  // FALSE, so that GtkWindow's own focus handling still runs.
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  WindowEvent ev;
  ev.kind = WindowEventKind::focused;
  ev.focused = false;
  rec(data).owner->forward(rec(data), ev);
  return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  hold_kept_place(rec(data), /*mapped_now=*/true);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  WindowRecord& r = rec(data);
  // The held place is dealt with before the position is read, so a correction made there comes
  // ahead of the comparison below.
  hold_kept_place(r, /*mapped_now=*/false);
  PhysicalPosition pos = outer_position_of(r);
  // GTK sends configure-event for size changes too, so an equal position is passed over. The first
  // position is only stored: (100, 80) sends nothing, the same again sends nothing, and (120, 80)
  // then sends moved.
  if (!r.last_position || *r.last_position != pos) {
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
  PhysicalSize size = inner_size_of(r);
  // A view can be allocated again at an unchanged size, for instance after a relayout; that is no
  // resize.
  if (r.last_size && *r.last_size == size) return;
  bool first = !r.last_size;
  // Stored before the event goes out, so an allocation that happens inside the handler is compared
  // with the new size.
  r.last_size = size;
  if (first) return;
  WindowEvent ev;
  ev.kind = WindowEventKind::resized;
  ev.size = size;
  r.owner->forward(r, ev);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // new_window_state is the whole state and not just the changed bits, so the flag can be set
  // afresh each time.
  rec(data).minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
  WindowRecord& r = rec(data);
  int s = scale_of(r.window);
  if (s == r.last_scale) return;
  r.last_scale = s;
  WindowEvent ev;
  ev.kind = WindowEventKind::scale_changed;
  ev.scale_factor = s;
  // The physical size depends on the scale, so it goes along with the new factor.
  ev.size = inner_size_of(r);
  r.owner->forward(r, ev);
}

// Windows stay on the application's page (GtkWindows::is_own_page). Links that want a new window, or a
// Ctrl or Shift click on a web, e-mail or telephone link, open outside; a new
// window for a plain-text data URL is a text viewer (text_viewer.h).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Other decisions, such as those on responses, stay with WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WindowRecord& r = rec(data);
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // The request may have no address, and a std::string must not be built from null.
  std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  bool ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  // No second web view is ever made here: whatever was opened outside or in the text viewer, the
  // request itself is refused.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (external_scheme(uri)) r.owner->open_external(uri);
    if (plain_text_data_url(uri)) {
      const char* title = gtk_window_get_title(GTK_WINDOW(r.window));
      open_text_viewer(uri, title ? title : "");
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (r.owner->is_own_page(uri) && !ctrl_or_shift) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (harmless_scheme(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A plain click on a web link goes nowhere. With Ctrl or Shift it opens outside, and the view
  // still stays where it is.
  if (external_scheme(uri) && ctrl_or_shift) r.owner->open_external(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// ---- Files dropped from outside ----
// A drag that offers a uri list and does not come from one of our web views is
// the window's: the drop's uris become the file-drop event and WebKit never sees
// the drag, so the page gets no browser drop of desktop files. Other drags (text
// and pictures moved inside a page) go to WebKit as before.

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool outside_file_drag(GdkDragContext* context) {
  // GTK knows the source widget only for drags that began in this process; it is null for a drag
  // from another application.
  GtkWidget* source = gtk_drag_get_source_widget(context);
  if (source && WEBKIT_IS_WEB_VIEW(source)) return false;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!outside_file_drag(context)) return FALSE;
  // Tells the source that a drop here would be taken as a copy. Connected handlers run before the
  // widget's class handler, so TRUE keeps the drag from WebKit.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!outside_file_drag(context)) return FALSE;
  int scale = gtk_widget_get_scale_factor(widget);
  // GTK gives logical coordinates within the view: at scale 2 a drop at (150, 40) is kept as (300,
  // 80).
  rec(data).pending_drop = PhysicalPosition{x * scale, y * scale};
  // The data comes later through drag-data-received, where the pending_drop set above tells this
  // drop from WebKit's own.
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  WindowRecord& r = rec(data);
  // No drop of ours is waiting, so the data belongs to a drag WebKit handles; the emission goes on
  // to it.
  if (!r.pending_drop) return;
  PhysicalPosition at = *r.pending_drop;
  r.pending_drop.reset();
  // This signal has no return value to end it with, so the emission is stopped by name before
  // WebKit's class handler sees the data.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(selection);
  // uris is null when the selection holds no readable uri list; the loop is then skipped and
  // g_strfreev accepts null.
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* file = g_filename_from_uri(*uri, nullptr, nullptr);
    // g_filename_from_uri gives null for anything that is not a local file uri. Such an entry, or
    // a name that is not UTF-8, is left out while the rest still go through.
    if (file && g_utf8_validate(file, -1, nullptr)) paths.emplace_back(file);
    g_free(file);
  }
  g_strfreev(uris);
  // The drop succeeds if at least one path was usable. FALSE tells the source not to delete its
  // files, as this is a copy.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty()) r.owner->files_dropped(r, paths, at);
}

// A page's file input: our own chooser, in the interface's language.
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  WindowRecord& r = rec(data);
  std::optional<FileInputTexts> texts = r.owner->file_input_texts();
  // Without texts WebKit opens its own chooser.
  if (!texts) return FALSE;
  show_file_input_chooser(r.window, request, *texts);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  std::fprintf(stderr, "web view of window %s ended (%s); reloading\n", rec(data).label.c_str(),
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
  // The view outlives its web process: reloading starts a new one in the same view, so the record
  // and the connected handlers stay valid.
  webkit_web_view_reload(view);
}

}  // namespace

// Call it once for a window, after record.window and record.view are set: a second call would run
// each handler twice and double the focus events. The drag signals are taken on the view, because
// that is the widget the drop lands on.
void connect_window_signals(WindowRecord& record) {
  GtkWidget* window = record.window;
  WebKitWebView* view = record.view;
  WindowRecord* data = &record;
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), data);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), data);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), data);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), data);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), data);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), data);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), data);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale), data);
  g_signal_connect(view, "size-allocate", G_CALLBACK(on_view_allocate), data);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), data);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), data);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), data);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), data);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), data);
}

}  // namespace zv::platform::gtk
