// Requests of the web views, as every transport delivers them to the host.
//
// The backend turns each request of a page (a custom-scheme request under GTK,
// an HTTP request on the loopback server of the headless backend) into one
// WebRequest and hands it to the application's RequestHandler, which answers
// through the responder exactly once, from any thread. The backend brings the
// answer back to the page. The bridge's paths and headers are described in
// docs/ARCHITECTURE.md ("Bridge wire protocol").
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zv::platform {

class AppHandle;

struct WebRequest {
  std::string method;  // "GET", "POST", ...
  // Path and query, beginning with '/': "/index.html?view=tile", "/__zv/invoke/notes_get".
  std::string target;
  // Empty for the application's own origin; otherwise the custom scheme the
  // request was made to ("zindle-img"), target then being that URI's path and query.
  std::string scheme;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // The calling window as the transport established it (never taken from the
  // page's own words); empty when the request does not come from a window's page.
  std::string window_label;
};

struct WebResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
};

using WebResponder = std::function<void(WebResponse)>;

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // Called on the main thread. May answer at once or later from another thread.
  virtual void handle(AppHandle& app, WebRequest request, WebResponder respond) = 0;
};

}  // namespace zv::platform
