// The zindle-img scheme: serves files that lie inside the data directory's
// images/ or backgrounds/ folder.
//
// handle_img_request is a pure function of the request (only the URI is read)
// and the data directory resolved afresh for every call; it keeps no state,
// takes no lock and never fails: every problem becomes a status (400 for a
// path that is not UTF-8 once percent-decoded, 403 when the data directory
// cannot be resolved or the canonical target, links followed, lies outside
// both folders, 404 for a missing or unreadable target or one that is not a
// regular file, such as a pipe, which is not waited for). A 200 carries
// Content-Type by extension, "Cache-Control: no-cache", the application's own
// origin in Access-Control-Allow-Origin (left out when `origin` is empty),
// "X-Content-Type-Options: nosniff" and, for SVG, a Content-Security-Policy
// under which the picture runs no script. Other responses have no headers and
// an empty body. Each call writes "zindle-img ..." lines to standard error.
// Any thread may call it; the backends call it from their loop thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "platform/web_request.h"

namespace zv::services {

inline constexpr std::string_view kImageScheme = "zindle-img";
// The policy of a picture served on a page's origin: opened as a document (an SVG or
// an HTML file in a picture folder), it is sandboxed and runs no script; as an image it
// is unaffected.
inline constexpr std::string_view kPictureContentSecurityPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; script-src 'none'; sandbox";

// `request.target` is the scheme URI's path and query ("/%2Fhome%2F...png?x"),
// or the whole URI ("zindle-img://localhost/..."); method, headers and body are
// not read. Response header names are lower case, in sending order.
platform::WebResponse handle_img_request(const platform::WebRequest& request, std::string_view origin);
// The same with the data directory resolver given (tests, other resolvers).
platform::WebResponse handle_img_request(const platform::WebRequest& request, std::string_view origin,
                                         const std::function<core::Result<config::AppPaths>()>& resolve);

// The path part of a request target or URI with one leading "/" removed; the query and
// fragment are dropped.
std::string img_request_path(std::string_view uri);
// Content-Type of a served file by its ASCII lower-cased extension.
std::string_view img_content_type(std::string_view lower_ext);

}  // namespace zv::services
