// The custom URI schemes of the GTK backend: the application's own origin
// (zv://localhost) and the extra schemes the application names ("zindle-img"),
// all answered by the one RequestHandler.
//
// read_scheme_request() turns a WebKit scheme request into a WebRequest (method,
// path and query, lower-case headers, the whole body); scheme_responder() gives
// the handler a responder that may be called from any thread, once: it brings
// the answer to the main thread and finishes the WebKit request there. A
// responder dropped without an answer finishes the request with status 500.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/gtk/main_thread.h"
#include "platform/web_request.h"

namespace zv::platform::gtk {

inline constexpr std::string_view kAppScheme = "zv";
inline constexpr std::string_view kAppOrigin = "zv://localhost";

// Path and query of a URI, still percent-encoded, without the fragment; "/"
// when the URI has no path ("zv://localhost/a%20b?x=1#top" gives "/a%20b?x=1").
std::string request_target(std::string_view uri);

// Main thread only. `window_label` is the label of the requesting web view's window.
// The body is read only for methods that carry one, and only when WebKit hands a
// stream; the request stays referenced while it is read.
WebRequest read_scheme_request(WebKitURISchemeRequest* request, std::string window_label);

// A script every page runs first: WebKit cannot hand a scheme request a body
// backed by a Blob or File (asking for it crashes the process), so fetch() reads
// such a body into bytes before it sends the request.
extern const std::string_view kSchemeBodyScript;

WebResponder scheme_responder(GtkMainThread& main, WebKitURISchemeRequest* request);

}  // namespace zv::platform::gtk
