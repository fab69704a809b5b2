/*
 * Routes a page request by a chain of tests in which the first match answers: custom scheme,
 * command call, event channel, asset file, then embedded asset. A command call is turned into an
 * Invocation, checked against the rights of the window's label, and run by either the framework
 * commands or the command table; its Answer comes back through response_of. Refusals made during
 * routing skip that step and are written directly with their own status. Each branch returns after
 * responding, which keeps it to one answer per request.
 */
#include "app/bridge_handler.h"

#include <utility>

#include <fmt/format.h>

#include "app/command_rights.h"
#include "app/dispatch.h"
#include "app/framework_commands.h"
#include "app/permissions.h"
#include "core/atomic_file.h"
#include "core/text/percent.h"
#include "platform/app_handle.h"
#include "services/images/image_scheme.h"

namespace zv::app {

namespace {

constexpr std::string_view kInvokePrefix = "/__zv/invoke/";
constexpr std::string_view kAssetPrefix = "/__zv/asset/";
constexpr std::string_view kEventsPath = "/__zv/events";

platform::WebResponse json_text_response(int status, std::string_view text) {
  std::string body;
  json::append_quoted(body, text);
  return platform::WebResponse{status, {{"content-type", "application/json"}}, std::move(body)};
}

// With neither mark present the search gives npos and substr keeps the whole target; "/a?x#y"
// gives "/a".
std::string_view path_of(std::string_view target) {
  std::size_t end = target.find_first_of("?#");
  return target.substr(0, end);
}

// A missing header and an empty one look the same to callers.
std::string header_of(const platform::WebRequest& r, const char* name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? std::string() : it->second;
}

}  // namespace

// Both arguments are inserted as they stand, so the hash must bring its own single quotes. An
// empty one adds nothing: without a hash, script-src is just 'self'.
std::string content_security_policy(std::string_view theme_script_hash, std::string_view websocket_origin) {
  std::string connect = "'self' data: blob:";
  if (!websocket_origin.empty()) connect += fmt::format(" {}", websocket_origin);
  std::string script = "'self'";
  if (!theme_script_hash.empty()) script += fmt::format(" {}", theme_script_hash);
  return fmt::format(
      "default-src 'self'; script-src {}; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: zindle-img: http: https:; font-src 'self' data:; media-src 'self' data: blob:; "
      "connect-src {}; worker-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action 'none'; "
      "frame-ancestors 'none'",
      script, connect);
}

// Failure is tested first, so a failed answer is sent as JSON with 400 even if it is marked raw.
// The x-zv-raw header marks a successful raw body.
platform::WebResponse response_of(Answer answer) {
  platform::WebResponse r;
  if (!answer.ok) {
    r.status = 400;
    r.headers.emplace_back("content-type", "application/json");
  } else if (answer.raw) {
    r.status = 200;
    r.headers.emplace_back("content-type", answer.content_type);
    r.headers.emplace_back("x-zv-raw", "1");
  } else {
    r.status = 200;
    r.headers.emplace_back("content-type", "application/json");
  }
  r.headers.emplace_back("cache-control", "no-store");
  r.body = std::move(answer.body);
  return r;
}

// The app pointer is not set here; the caller fills it in before running the command.
std::expected<Invocation, Answer> invocation_from_request(platform::WebRequest& request, std::string_view command) {
  Invocation inv;
  inv.command = std::string(command);
  inv.headers = request.headers;
  inv.window_label = request.window_label;
  std::string type = header_of(request, "content-type");
  std::string body = std::exchange(request.body, {});
  // A prefix test, so "application/json; charset=utf-8" counts as JSON too.
  if (type.starts_with("application/json")) {
    if (body.empty()) {
      inv.payload = json::Value();
    } else {
      auto v = json::parse(body);
      if (!v) return std::unexpected(reject_text(fmt::format("invalid JSON arguments: {}", v.error().to_string())));
      inv.payload = std::move(*v);
    }
  } else {
    inv.payload = std::move(body);
  }
  return inv;
}

BridgeHandler::BridgeHandler(BridgeOptions options) : options_(std::move(options)) {}

void BridgeHandler::handle(platform::AppHandle& app, platform::WebRequest request, platform::WebResponder respond) {
  if (!request.scheme.empty()) {
    auto it = options_.schemes.find(request.scheme);
    if (it == options_.schemes.end()) return respond(platform::WebResponse{404, {}, {}});
    return respond(it->second(request));
  }

  std::string_view path = path_of(request.target);

  if (path.starts_with(kInvokePrefix)) {
    if (request.method != "POST") return respond(json_text_response(405, "invoke takes POST"));
    // Decoded once, before any check, so the rights tests and the table lookup judge the same
    // name.
    std::string command = core::percent_decode(path.substr(kInvokePrefix.size()));
    // Commands are a window's page's: a document that is not one calls as no window.
    if (request.window_label.empty()) return respond(json_text_response(403, not_allowed_text(command, "")));
    auto inv = invocation_from_request(request, command);
    if (!inv) return respond(response_of(inv.error()));
    inv->app = &app;
    // Holds its own copy of respond, since a command may answer after handle has returned.
    auto answer = [respond](Answer a) { respond(response_of(std::move(a))); };

    // A dot marks a framework command, as in "event.listen". Every case returns, so such a name
    // never reaches the command table.
    if (command.find('.') != std::string::npos) {
      switch (framework_access(request.window_label, command)) {
        case FrameworkAccess::unknown:
          return respond(json_text_response(404, unknown_command_text(command)));
        case FrameworkAccess::refused:
          return respond(json_text_response(403, not_allowed_text(command, request.window_label)));
        case FrameworkAccess::granted:
          return run_framework_command(*inv, answer);
      }
    }
    // Null when the payload is raw bytes, which have no label member to compare. It points into
    // inv, so it must not be used once inv is moved below.
    const auto* args = std::get_if<json::Value>(&inv->payload);
    // The table is asked last so that a restricted name it lacks gets 404, not 403. For example,
    // window "a" calling snap_window_capsule with label "b" gets 403 if the table has that
    // command.
    if ((!app_command_allowed(request.window_label, command) ||
         (args != nullptr && !names_own_window(request.window_label, command, *args))) &&
        options_.table->find(command) != nullptr) {
      return respond(json_text_response(403, not_allowed_text(command, request.window_label)));
    }
    // False means no such command and leaves the answer to this code, so the handler must not have
    // called answer in that case. The name comes from the local command, as inv has been moved
    // from.
    if (!app_invoke_handler(options_.table, std::move(*inv), answer)) {
      respond(json_text_response(404, unknown_command_text(command)));
    }
    return;
  }

  // Opening the channel needs the same permission as the event.listen command.
  if (path == kEventsPath) {
    if (framework_access(request.window_label, "event.listen") != FrameworkAccess::granted) {
      return respond(platform::WebResponse{403, {}, not_allowed_text("event.listen", request.window_label)});
    }
    return respond(platform::WebResponse{200, {}, {}});
  }

  if (request.method != "GET" && request.method != "HEAD") {
    return respond(json_text_response(405, "method not allowed"));
  }

  // The target was cut at the first "?" or "#" before decoding, so a file name holding one must
  // send it escaped, as "%3F" or "%23". The scope is checked on the decoded path, before the file
  // is touched.
  if (path.starts_with(kAssetPrefix)) {
    std::filesystem::path file(core::percent_decode(path.substr(kAssetPrefix.size())));
    if (!app.asset_scope().is_allowed(file)) return respond(json_text_response(403, "outside the asset scope"));
    // Answered on the main thread: a pipe or a device in the file's place is not found at once.
    auto bytes = core::read_regular_file(file);
    if (!bytes) return respond(json_text_response(404, "not found"));
    // The scope holds pictures only, which may come from other devices: whatever a file
    // holds, opened as a page on this origin it runs no script.
    return respond(
        platform::WebResponse{200,
                              {{"content-type", std::string(core::content_type_for(file.filename().string()))},
                               {"x-content-type-options", "nosniff"},
                               {"content-security-policy", std::string(services::kPictureContentSecurityPolicy)},
                               {"cache-control", "no-cache"}},
                              std::move(*bytes)});
  }

  // Keeps the whole prefix reserved: an unmatched path under it never falls through to the
  // embedded assets.
  if (path.starts_with("/__zv/")) return respond(json_text_response(404, "not found"));

  auto asset = core::serve_asset(options_.assets, request.target);
  if (!asset) return respond(platform::WebResponse{404, {{"content-type", "text/plain"}}, "not found"});
  platform::WebResponse r{200, {{"content-type", asset->content_type}, {"x-content-type-options", "nosniff"}}, {}};
  if (asset->content_type.starts_with("text/html")) {
    std::string host = header_of(request, "host");
    std::string ws = host.empty() ? std::string() : fmt::format("ws://{}", host);
    r.headers.emplace_back("content-security-policy", content_security_policy(options_.theme_script_hash, ws));
    r.headers.emplace_back("cache-control", "no-cache");
  }
  // HEAD gets the same status and headers as GET, without the body.
  if (request.method != "HEAD") r.body = std::move(asset->body);
  respond(std::move(r));
}

}  // namespace zv::app
