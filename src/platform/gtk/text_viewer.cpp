/*
 * Shows one plain-text data URL in a locked-down web view inside a toplevel window.
 * open_text_viewer stores the URL on the view and connects the handlers before it loads, so
 * on_viewer_policy can compare each navigation with that stored text. The same key marks the
 * window, which is how close_text_viewers finds viewers among the toplevels without a list of its
 * own.
 */
#include "platform/gtk/text_viewer.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.h"

namespace zv::platform::gtk {

namespace {

// Marks a toplevel as a viewer; on the web view it holds the one URI it may load.
constexpr const char* kViewerKey = "zv-text-viewer";

// Compares ASCII letters only, whatever the locale; the size test keeps the comparison inside `s`,
// which need not end in a null.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && g_ascii_strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

gboolean on_viewer_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // FALSE leaves the response to WebKit's default handling; the navigation that led to it was
  // judged before.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request =
        webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
    const char* uri = webkit_uri_request_get_uri(request);
    const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kViewerKey));
    // The match is exact, so the same text with a fragment added is refused. A request for a new
    // window never gets here and is ignored below.
    if (uri && own && g_strcmp0(uri, own) == 0) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_viewer_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

bool plain_text_data_url(std::string_view uri) {
  constexpr std::string_view kPrefix = "data:text/plain";
  // A bare "data:text/plain" is refused here, which also keeps the index below in range.
  if (!starts_with_nocase(uri, kPrefix) || uri.size() == kPrefix.size()) return false;
  char next = uri[kPrefix.size()];
  // The type must end here: "data:text/plain,hi" passes, while "data:text/plainx,hi" has 'x' in
  // this place and fails.
  return next == ',' || next == ';';
}

void open_text_viewer(const std::string& uri, const std::string& title) {
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  auto settings =
      GObjectPtr<WebKitSettings>::adopt(webkit_settings_new_with_settings("enable-javascript", FALSE, nullptr));
  // The web context can be given only at construction, hence g_object_new. The view holds its own
  // references, so the local pointers may go at the end of this function.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings", settings.get(), nullptr));
  // A copy that lives as long as the view, since `uri` belongs to the caller.
  g_object_set_data_full(G_OBJECT(view), kViewerKey, g_strdup(uri.c_str()), g_free);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_viewer_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_viewer_permission), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_set_data(G_OBJECT(window), kViewerKey, GINT_TO_POINTER(1));
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 560);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(window);
}

void close_text_viewers() {
  GList* windows = gtk_window_list_toplevels();
  // The list is a copy of GTK's, so destroying a window does not upset the walk; only the list
  // itself is freed afterwards.
  for (GList* w = windows; w; w = w->next) {
    if (g_object_get_data(G_OBJECT(w->data), kViewerKey)) gtk_widget_destroy(GTK_WIDGET(w->data));
  }
  g_list_free(windows);
}

}  // namespace zv::platform::gtk
