/*
 * Holds a WebSocket open to the cloud service and runs a callback for each text message that holds
 * the word "changed" in quotes. The watch loop asks for an address and a token, blocks in one
 * connection until it ends, then sleeps for a time that depends on how it ended. Within a
 * connection, an address is checked and split into a Target, dialled, and read from until an
 * Attempt reports either an end or a redirect, which leads to another dial. An empty result is an
 * orderly end and a text is a failure. All of it runs on the calling thread.
 */
#include "services/cloud/cloud_feed.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text/percent.h"
#include "core/text/utf8.h"
#include "net/url.h"
#include "platform/credential_store.h"
#include "services/cloud/cloud_api.h"

namespace zv::cloud {

namespace {

namespace beast = boost::beast;
namespace asio = boost::asio;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Starts one asynchronous operation and runs the loop until it completes.
template <class Start>
beast::error_code await(asio::io_context& ioc, Start&& start) {
  // The handler writes to this local by reference, so the function must not return while the
  // operation can still complete. Other handlers, such as the stream's timers and pings, may run
  // first, hence the loop. When no work is left and nothing was reported, the answer is
  // operation_aborted.
  std::optional<beast::error_code> result;
  start([&result](beast::error_code ec, auto&&...) { result = ec; });
  // A context that has run out of work stays stopped, and without this the next run_one would
  // return 0 at once.
  ioc.restart();
  while (!result && ioc.run_one() > 0) {
  }
  return result.value_or(asio::error::operation_aborted);
}

struct Target {
  std::string scheme;  // "http" or "https"
  std::string host;    // for resolving (IPv6 without brackets)
  std::string port;
  std::string host_header;  // host[:port] as written
  std::string resource;     // path and query
  bool tls() const { return scheme == "https"; }
  // Path and query do not count. The answer decides whether the Authorization header goes along
  // after a redirect.
  bool same_origin(const Target& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
};

// The address to connect to, when the token may travel there: https, or plain
// http to this machine.
std::optional<Target> target_of(std::string_view url) {
  auto parsed = net::parse_absolute_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !net::is_token_safe_address(*parsed)) {
    return std::nullopt;
  }
  Target t;
  t.scheme = parsed->scheme;
  t.host = parsed->host;
  // "[::1]" becomes "::1", the form the resolver and make_address take; host_header below keeps
  // the brackets.
  if (t.host.size() > 2 && t.host.front() == '[') t.host = t.host.substr(1, t.host.size() - 2);
  t.port = parsed->port;
  // For https, port 443 gives a bare host in the Host header and port 8443 gives "host:8443".
  const bool default_port = t.port == (t.tls() ? "443" : "80");
  t.host_header = default_port ? parsed->host : parsed->host + ":" + t.port;
  t.resource = parsed->path.empty() ? "/" : parsed->path;
  const std::string_view whole = parsed->url;
  const auto fragment = whole.find('#');
  const auto query = whole.substr(0, fragment).find('?');
  if (query != std::string_view::npos) t.resource += whole.substr(query, fragment - query);
  return t;
}

std::optional<Target> socket_target(std::string_view base, std::string_view token) {
  std::string_view text = core::trim_unicode_whitespace(base);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  auto parsed = net::parse_absolute_url(text);
  if (!parsed) return std::nullopt;
  std::string path = parsed->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  auto t = target_of(text);
  if (!t) return std::nullopt;
  // Replaces the resource target_of built, so a query in the base address is dropped.
  t->resource = path + "/ws?token=" + core::percent_encode(token);
  return t;
}

// Where a redirect's Location leads: an absolute ws, wss, http or https
// address, or a path on the same origin.
std::optional<Target> redirect_target(const Target& from, std::string_view location) {
  std::string url(core::trim_unicode_whitespace(location));
  if (url.starts_with("/") && !url.starts_with("//")) {
    url = from.scheme + "://" + from.host_header + url;
  } else if (url.starts_with("wss://")) {
    url.replace(0, 3, "https");
  } else if (url.starts_with("ws://")) {
    url.replace(0, 2, "http");
  }
  if (!url.starts_with("http://") && !url.starts_with("https://")) return std::nullopt;
  // The same address check as for the first connection, so a redirect cannot lead to plain http on
  // another machine.
  return target_of(url);
}

// Both fields empty means an orderly close. The caller looks at location first, and result counts
// only without it.
struct Attempt {
  std::optional<std::string> result;    // how the connection ended
  std::optional<std::string> location;  // or where the service sent it instead
};

template <class Ws>
Attempt converse(Ws& ws, asio::io_context& ioc, const Target& target, const std::optional<std::string>& authorization,
                 const std::function<void()>& on_change, const FeedOptions& options) {
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = options.handshake;
  // A ping goes out after half the idle timeout without data; the read fails
  // with a time-out when nothing arrives for the whole of it.
  timeout.idle_timeout = options.idle * 2;
  // With an idle option of 30 s, a ping goes out after 30 quiet seconds and the read fails after
  // 60.
  timeout.keep_alive_pings = true;
  // Timeouts and the decorator must be set before the handshake, which builds its request from
  // them.
  ws.set_option(timeout);
  // The token rides in the address's query, where the service reads it, and
  // in the Authorization header; neither is ever written out.
  ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& req) {
    if (authorization) req.set(beast::http::field::authorization, *authorization);
    req.set(beast::http::field::user_agent, "zindle-vellix");
  }));
  // Kept outside the handshake call because a declined upgrade is explained only by this reply's
  // status and Location.
  websocket::response_type response;
  beast::error_code ec =
      await(ioc, [&](auto handler) { ws.async_handshake(response, target.host_header, target.resource, handler); });
  if (ec == websocket::error::upgrade_declined) {
    const unsigned status = response.result_int();
    const auto location = response[beast::http::field::location];
    // A redirect status without a Location falls through and is reported as a plain HTTP failure.
    if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && !location.empty()) {
      return {std::nullopt, std::string(location)};
    }
    return {fmt::format("connect failed: HTTP {}", status), std::nullopt};
  }
  if (ec) return {"connect failed: " + ec.message(), std::nullopt};
  while (true) {
    // A fresh buffer for each message, so that an earlier notice is not found again in the next
    // one.
    beast::flat_buffer buffer;
    ec = await(ioc, [&](auto handler) { ws.async_read(buffer, handler); });
    if (!ec) {
      // A plain search, not a JSON parse: the opening quote keeps "unchanged" from matching.
      // Binary messages are passed over. The callback runs between two reads, so a slow one holds
      // up the connection, pings included.
      if (ws.got_text() && beast::buffers_to_string(buffer.data()).find("\"changed\"") != std::string::npos) {
        on_change();
      }
      continue;
    }
    // A peer that drops the connection without a closing frame counts as an orderly end too, so
    // the watch loop takes its short delay.
    if (ec == websocket::error::closed || ec == asio::error::eof) return {};
    if (ec == beast::error::timeout) return {std::string("idle"), std::nullopt};
    return {"read failed: " + ec.message(), std::nullopt};
  }
}

// One connection to one address: TCP, TLS for https (the system's trust
// store plus the options' extra authority, the peer's name checked), then the
// WebSocket handshake and, when it is accepted, the notices until the end.
Attempt connect_once(const Target& target, const std::optional<std::string>& authorization,
                     const std::function<void()>& on_change, const FeedOptions& options) {
  asio::io_context ioc;
  tcp::resolver resolver(ioc);
  tcp::resolver::results_type endpoints;
  beast::error_code ec = await(ioc, [&](auto handler) {
    // The handler made by await keeps only the error code, so this wrapper saves the endpoints
    // before passing the code on.
    resolver.async_resolve(target.host, target.port,
                           [&endpoints, handler](beast::error_code e, tcp::resolver::results_type r) mutable {
                             endpoints = std::move(r);
                             handler(e);
                           });
  });
  if (ec) return {"connect failed: " + ec.message(), std::nullopt};
  if (!target.tls()) {
    websocket::stream<beast::tcp_stream> ws(ioc);
    beast::get_lowest_layer(ws).expires_after(options.handshake);
    ec = await(ioc, [&](auto handler) { beast::get_lowest_layer(ws).async_connect(endpoints, handler); });
    if (ec) return {"connect failed: " + ec.message(), std::nullopt};
    // From here the WebSocket's own timeouts apply. The deadline set for connecting would
    // otherwise cut a healthy connection once it passed.
    beast::get_lowest_layer(ws).expires_never();
    auto attempt = converse(ws, ioc, target, authorization, on_change, options);
    beast::get_lowest_layer(ws).close();
    return attempt;
  }
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_default_verify_paths();
  if (options.ca_file) {
    ctx.load_verify_file(*options.ca_file, ec);
    if (ec) return {"connect failed: cannot read the trusted certificate: " + ec.message(), std::nullopt};
  }
  // Without this an OpenSSL client accepts any certificate, and the name check below would decide
  // nothing.
  ctx.set_verify_mode(asio::ssl::verify_peer);
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(ioc, ctx);
  // Used as a test rather than an error: it is set when the host is a name and clear when it is an
  // IP address.
  boost::system::error_code not_an_address;
  asio::ip::make_address(target.host, not_an_address);
  // The server name goes out for host names only, never for an address.
  if (not_an_address && !SSL_set_tlsext_host_name(ws.next_layer().native_handle(), target.host.c_str())) {
    return {std::string("connect failed: cannot set the TLS server name"), std::nullopt};
  }
  ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(target.host));
  // One deadline for both the TCP connection and the TLS handshake, since it is not renewed
  // between them.
  beast::get_lowest_layer(ws).expires_after(options.handshake);
  ec = await(ioc, [&](auto handler) { beast::get_lowest_layer(ws).async_connect(endpoints, handler); });
  if (ec) return {"connect failed: " + ec.message(), std::nullopt};
  ec = await(ioc, [&](auto handler) { ws.next_layer().async_handshake(asio::ssl::stream_base::client, handler); });
  if (ec) return {"connect failed: " + ec.message(), std::nullopt};
  beast::get_lowest_layer(ws).expires_never();
  auto attempt = converse(ws, ioc, target, authorization, on_change, options);
  beast::get_lowest_layer(ws).close();
  return attempt;
}

}  // namespace

std::string cloud_socket_url(std::string_view base) {
  std::string_view text = core::trim_unicode_whitespace(base);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::string_view scheme = "ws";
  if (text.starts_with("https://")) {
    scheme = "wss";
    text.remove_prefix(8);
  } else if (text.starts_with("http://")) {
    text.remove_prefix(7);
  }
  return fmt::format("{}://{}/ws", scheme, text);
}

std::optional<std::string> cloud_change_socket(std::string_view base, std::string_view token,
                                               const std::function<void()>& on_change, const FeedOptions& options) {
  const auto service = socket_target(base, token);
  if (!service) return std::string("connect failed: the address is not https (nor plain http to this machine)");
  const std::string authorization = "Bearer " + std::string(token);
  Target target = *service;
  // Whatever throws, the callback included, becomes a failure text, so the watch loop goes on to
  // its next try.
  try {
    for (int redirects = 0;; ++redirects) {
      // The token (the service's own query and the header) goes only to the
      // service's origin; another origin gets the address it was sent to alone.
      const bool own_origin = target.same_origin(*service);
      auto attempt = connect_once(target, own_origin ? std::optional(authorization) : std::nullopt, on_change, options);
      if (!attempt.location) return attempt.result;
      // Checked after the attempt, so a limit of 3 would allow four connections, and the fourth
      // one's redirect would be refused.
      if (redirects == kFeedRedirects) return std::string("connect failed: too many redirects");
      auto next = redirect_target(target, *attempt.location);
      if (!next) return std::string("connect failed: a redirect to an address that is not https");
      target = std::move(*next);
    }
  } catch (const std::exception& e) {
    return std::string("read failed: ") + e.what();
  }
}

std::chrono::seconds cloud_watch_delay(bool failed, unsigned failures_before) {
  using std::chrono::seconds;
  if (!failed) return seconds(2);
  return failures_before == 0 ? seconds(3) : failures_before == 1 ? seconds(10) : seconds(30);
}

// Blocks until keep_going says no, which is asked only between rounds: a stop waits for the open
// connection to end and for the sleep after it.
void cloud_watch_loop(const CloudWatchHooks& h) {
  unsigned failures = 0;
  while (h.keep_going()) {
    // Asked anew each round, so a new token or address takes effect at the next connection, not in
    // the one already open.
    auto login = h.login();
    if (!login) {
      failures = 0;
      h.sleep(std::chrono::seconds(10));
      continue;
    }
    auto error = h.connect(login->first, login->second);
    // Worked out before the count changes: failures in a row wait 3, 10, then 30 seconds. Only an
    // orderly end or a missing log-in resets the count, not a connection that worked for a while
    // before failing.
    const auto delay = cloud_watch_delay(error.has_value(), failures);
    if (!error) {
      failures = 0;
    } else {
      h.log(fmt::format("cloud watch disconnected ({}), retry in {}s", *error, delay.count()));
      // Stops at 2, beyond which the delay no longer grows, so the counter cannot overflow.
      if (failures < 2) ++failures;
    }
    h.sleep(delay);
  }
}

// The hooks hold the app by reference, so it must outlive them. keep_going is not assigned here.
CloudWatchHooks default_cloud_watch_hooks(platform::AppHandle& app) {
  CloudWatchHooks h;
  h.login = [&app]() -> std::optional<std::pair<std::string, std::string>> {
    auto keyring = app.state<platform::CredentialStore>();
    // No credential store is treated like no log-in: the loop waits 10 seconds and asks again.
    if (!keyring) return std::nullopt;
    auto token = cloud_token(*keyring);
    if (!token) return std::nullopt;
    return std::pair{cloud_base_url(), std::move(*token)};
  };
  h.connect = [&app](const std::string& base, const std::string& token) {
    return cloud_change_socket(base, token, [&app] { app.emit_all("cloud-changed", json::Value()); });
  };
  h.sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); };
  h.log = core::log_line;
  return h;
}

}  // namespace zv::cloud
