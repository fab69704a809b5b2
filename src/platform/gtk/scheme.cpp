#include "platform/gtk/scheme.h"

#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <utility>

#include "core/text/ascii.h"
#include "platform/gtk/gobject_ptr.h"

namespace zv::platform::gtk {

std::string request_target(std::string_view uri) {
  std::size_t start = 0;
  if (auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
    std::size_t authority = scheme_end + 3;
    start = uri.find_first_of("/?#", authority);
    if (start == std::string_view::npos) return "/";
  } else if (auto colon = uri.find(':'); colon != std::string_view::npos) {
    start = colon + 1;
  }
  std::string_view rest = uri.substr(start);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string out(rest);
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

namespace {

std::string mime_type(std::string_view content_type) {
  std::string_view t = content_type.substr(0, content_type.find(';'));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return core::ascii_lower(t);
}

bool method_has_body(std::string_view method) {
  std::string m = core::ascii_lower(method);
  return m != "get" && m != "head" && m != "options";
}

// The body WebKit hands over is a memory stream, whose length a seek tells:
// the string is then allocated once instead of growing through copies of
// itself (a pasted picture of many megabytes would pass through several).
std::string read_all(GInputStream* in) {
  std::string body;
  if (G_IS_SEEKABLE(in) && g_seekable_can_seek(G_SEEKABLE(in))) {
    GSeekable* seekable = G_SEEKABLE(in);
    const goffset start = g_seekable_tell(seekable);
    if (g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) {
      const goffset end = g_seekable_tell(seekable);
      if (g_seekable_seek(seekable, start, G_SEEK_SET, nullptr, nullptr) && end > start) {
        body.reserve(static_cast<std::size_t>(end - start));
      }
    }
  }
  char buf[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  return body;
}

// WebKit drops the charset of a scheme response's content type, so pages,
// stylesheets and classic scripts would be read in the document's or a legacy
// encoding. A byte-order mark takes precedence over both; add it to UTF-8 text
// of those kinds (fetch() readers strip it again).
bool wants_utf8_mark(const WebResponse& response) {
  static constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (response.body.starts_with(kMark)) return false;
  for (const auto& [name, value] : response.headers) {
    if (core::ascii_lower(name) != "content-type") continue;
    std::string type = core::ascii_lower(value);
    std::string mime = mime_type(type);
    bool text =
        mime == "text/html" || mime == "text/css" || mime == "text/javascript" || mime == "application/javascript";
    return text && type.find("charset=utf-8") != std::string::npos;
  }
  return false;
}

// The stream WebKit reads the answer from holds the body itself, not a copy.
GBytes* take_bytes(std::string body) {
  auto* owned = new std::string(std::move(body));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

void finish(WebKitURISchemeRequest* request, WebResponse response) {
  if (wants_utf8_mark(response)) response.body.insert(0, "\xEF\xBB\xBF");
  const auto size = static_cast<gint64>(response.body.size());
  GBytes* bytes = take_bytes(std::move(response.body));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // WebKit takes the response's MIME type as given, so "text/css;
    // charset=utf-8" would not be CSS: the type goes bare, the whole header
    // (with its charset) among the others.
    if (core::ascii_lower(name) == "content-type")
      webkit_uri_scheme_response_set_content_type(answer.get(), mime_type(value).c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// One request awaiting its answer; finishes it exactly once.
struct Pending {
  GtkMainThread& main;
  GObjectPtr<WebKitURISchemeRequest> request;
  std::atomic<bool> answered{false};

  Pending(GtkMainThread& m, WebKitURISchemeRequest* r)
      : main(m), request(GObjectPtr<WebKitURISchemeRequest>::retain(r)) {}

  void answer(WebResponse response) {
    if (answered.exchange(true)) return;
    if (main.is_main_thread()) {
      finish(request.get(), std::move(response));
      return;
    }
    main.post(
        [request = request, response = std::move(response)]() mutable { finish(request.get(), std::move(response)); });
  }

  ~Pending() {
    if (answered.load()) return;
    WebResponse failure{500, {{"content-type", "application/json"}}, "\"the request was not answered\""};
    if (main.is_main_thread()) {
      finish(request.get(), failure);
    } else {
      main.post([request = request, failure] { finish(request.get(), failure); });
    }
  }
};

}  // namespace

WebRequest read_scheme_request(WebKitURISchemeRequest* request, std::string window_label) {
  WebRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method && *method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  out.target = request_target(uri ? uri : "");
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  if (scheme && std::string_view(scheme) != kAppScheme) out.scheme = scheme;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          auto& map = *static_cast<std::map<std::string, std::string>*>(data);
          std::string key = core::ascii_lower(name);
          auto [it, fresh] = map.emplace(key, value);
          if (!fresh) it->second += std::string(", ") + value;
        },
        &out.headers);
  }
  if (method_has_body(out.method)) {
    auto held = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    if (auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(held.get()))) {
      out.body = read_all(body.get());
    }
  }
  out.window_label = std::move(window_label);
  return out;
}

const std::string_view kSchemeBodyScript = R"((function () {
  if (typeof window.fetch !== 'function' || window.fetch.__zvBytes) return;
  const send = window.fetch;
  const bytesFetch = async function (input, init) {
    if (init && typeof Blob === 'function' && init.body instanceof Blob) {
      init = Object.assign({}, init, {body: await init.body.arrayBuffer()});
    }
    return send.call(this, input, init);
  };
  bytesFetch.__zvBytes = true;
  window.fetch = bytesFetch;
})();)";

WebResponder scheme_responder(GtkMainThread& main, WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<Pending>(main, request);
  return [pending](WebResponse response) { pending->answer(std::move(response)); };
}

}  // namespace zv::platform::gtk
