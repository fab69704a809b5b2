/*
 * Keeps a websocket open to the sync service and calls back when a message reports a change.
 * cloud_watch_loop drives it through hooks: it asks for a login, runs one blocking connection,
 * then sleeps for a delay that grows with failures in a row. cloud_change_socket checks the
 * address, resolves it, connects over plain TCP or TLS and hands the ready stream to run_session.
 * A connection ends with no value for a normal close or with an error text, and that difference
 * decides whether the loop counts a failure.
 */
#include "services/sync/cloud_feed.h"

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

#include "config/unicode_text.h"
#include "platform/credential_store.h"
#include "services/sync/cloud_api.h"
#include "services/sync/url_text.h"

namespace zv::sync {

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Text and newline go out in one call, so a line stays whole when other threads write to stderr.
void stderr_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Starts one asynchronous operation and runs the loop until it completes.
template <class Start>
beast::error_code await(net::io_context& ioc, Start&& start) {
  // The handler writes here through a reference, so await stays until it has run or the loop has
  // no work left.
  std::optional<beast::error_code> result;
  start([&result](beast::error_code ec, auto&&...) { result = ec; });
  // An io_context that ran out of work stays stopped; without this, run_one would return 0 at once
  // for the next operation.
  ioc.restart();
  while (!result && ioc.run_one() > 0) {
  }
  return result.value_or(net::error::operation_aborted);
}

struct Target {
  std::string host;  // for resolving (IPv6 without brackets)
  std::string port;
  std::string host_header;  // host[:port] as written
  std::string path;         // ".../ws"
  bool tls = false;
};

std::optional<Target> socket_target(std::string_view base) {
  std::string_view text = config::trim_unicode_whitespace(base);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  auto parsed = parse_absolute_url(text);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !is_token_safe_address(*parsed)) {
    return std::nullopt;
  }
  Target t;
  t.tls = parsed->scheme == "https";
  t.host = parsed->host;
  // The resolver wants "::1" where the address has "[::1]"; host_header below keeps the brackets.
  if (t.host.size() > 2 && t.host.front() == '[') t.host = t.host.substr(1, t.host.size() - 2);
  t.port = parsed->port;
  const bool default_port = t.port == (t.tls ? "443" : "80");
  t.host_header = default_port ? parsed->host : parsed->host + ":" + t.port;
  std::string path = parsed->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  t.path = path + "/ws";
  return t;
}

// Works on plain and TLS streams alike; the caller must have connected the stream and, for TLS,
// finished that handshake. Blocks until the session ends, and on_change runs on the calling thread
// between reads.
template <class Ws>
std::optional<std::string> run_session(Ws& ws, net::io_context& ioc, const Target& target, std::string_view token,
                                       const std::function<void()>& on_change, const FeedTimes& times) {
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = times.handshake;
  // A ping goes out after half the idle timeout without data; the read fails
  // with a time-out when nothing arrives for the whole of it.
  timeout.idle_timeout = times.idle * 2;
  timeout.keep_alive_pings = true;
  ws.set_option(timeout);
  const std::string authorization = "Bearer " + std::string(token);
  ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& req) {
    req.set(beast::http::field::authorization, authorization);
    req.set(beast::http::field::user_agent, "zindle-vellix");
  }));
  // The service reads the token from the address's query; the header carries
  // it too. Neither the address nor the header is ever written out.
  const std::string resource = target.path + "?token=" + percent_encode_segment(token);
  websocket::response_type response;
  beast::error_code ec =
      await(ioc, [&](auto handler) { ws.async_handshake(response, target.host_header, resource, handler); });
  // The server answered, but not with an upgrade, so the HTTP status says more than the error
  // code: a 401 gives "connect failed: HTTP 401".
  if (ec == websocket::error::upgrade_declined) return fmt::format("connect failed: HTTP {}", response.result_int());
  if (ec) return "connect failed: " + ec.message();
  while (true) {
    // async_read appends to its buffer, so a fresh one per message keeps an earlier "changed" from
    // matching again.
    beast::flat_buffer buffer;
    ec = await(ioc, [&](auto handler) { ws.async_read(buffer, handler); });
    if (!ec) {
      // A plain substring search, not a JSON parse: any text message holding the quoted word
      // counts, and binary messages are ignored.
      if (ws.got_text() && beast::buffers_to_string(buffer.data()).find("\"changed\"") != std::string::npos) {
        on_change();
      }
      continue;
    }
    // The server ending the connection is no failure: the loop reconnects after the short delay
    // and starts its failure count again.
    if (ec == websocket::error::closed || ec == net::error::eof) return std::nullopt;
    if (ec == beast::error::timeout) return std::string("idle");
    return "read failed: " + ec.message();
  }
}

}  // namespace

std::string cloud_socket_url(std::string_view base) {
  std::string_view text = config::trim_unicode_whitespace(base);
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

// Runs one whole connection on the calling thread, and returns no value when the server closed it
// or an error text otherwise.
std::optional<std::string> cloud_change_socket(std::string_view base, std::string_view token,
                                               const std::function<void()>& on_change, const FeedTimes& times) {
  auto target = socket_target(base);
  if (!target) return std::string("connect failed: the address is not https (nor plain http to this machine)");
  try {
    // Declared before the resolver and streams that refer to it, so it is destroyed after them.
    net::io_context ioc;
    tcp::resolver resolver(ioc);
    tcp::resolver::results_type endpoints;
    beast::error_code ec = await(ioc, [&](auto handler) {
      // await's handler keeps only the error code, so the endpoints are stored before it is
      // called.
      resolver.async_resolve(target->host, target->port,
                             [&endpoints, handler](beast::error_code e, tcp::resolver::results_type r) mutable {
                               endpoints = std::move(r);
                               handler(e);
                             });
    });
    if (ec) return "connect failed: " + ec.message();
    if (!target->tls) {
      websocket::stream<beast::tcp_stream> ws(ioc);
      beast::get_lowest_layer(ws).expires_after(times.handshake);
      ec = await(ioc, [&](auto handler) { beast::get_lowest_layer(ws).async_connect(endpoints, handler); });
      if (ec) return "connect failed: " + ec.message();
      // The deadline was for connecting only; left on, it would cut the session, which has its own
      // websocket timeouts.
      beast::get_lowest_layer(ws).expires_never();
      auto result = run_session(ws, ioc, *target, token, on_change, times);
      beast::get_lowest_layer(ws).close();
      return result;
    }
    net::ssl::context ctx(net::ssl::context::tls_client);
    ctx.set_default_verify_paths();
    ctx.set_verify_mode(net::ssl::verify_peer);
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(ioc, ctx);
    if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), target->host.c_str())) {
      return std::string("connect failed: cannot set the TLS server name");
    }
    // verify_peer alone checks the certificate chain; this also ties the certificate to the host
    // being contacted.
    ws.next_layer().set_verify_callback(net::ssl::host_name_verification(target->host));
    // One deadline set once, so the TCP connect and the TLS handshake share times.handshake.
    beast::get_lowest_layer(ws).expires_after(times.handshake);
    ec = await(ioc, [&](auto handler) { beast::get_lowest_layer(ws).async_connect(endpoints, handler); });
    if (ec) return "connect failed: " + ec.message();
    ec = await(ioc, [&](auto handler) { ws.next_layer().async_handshake(net::ssl::stream_base::client, handler); });
    if (ec) return "connect failed: " + ec.message();
    beast::get_lowest_layer(ws).expires_never();
    auto result = run_session(ws, ioc, *target, token, on_change, times);
    beast::get_lowest_layer(ws).close();
    return result;
  } catch (const std::exception& e) {
    // Exceptions from on_change or the TLS setup end up here too and count as a failed connection.
    return std::string("read failed: ") + e.what();
  }
}

std::chrono::seconds cloud_watch_delay(bool failed, unsigned failures_before) {
  using std::chrono::seconds;
  if (!failed) return seconds(2);
  return failures_before == 0 ? seconds(3) : failures_before == 1 ? seconds(10) : seconds(30);
}

// keep_going is asked only between rounds, so a stop waits for the running connection and sleep to
// end. The login is fetched anew each round, so a changed address or token is used from the next
// connection on.
void cloud_watch_loop(const CloudWatchHooks& h) {
  unsigned failures = 0;
  while (h.keep_going()) {
    auto login = h.login();
    if (!login) {
      failures = 0;
      h.sleep(std::chrono::seconds(10));
      continue;
    }
    auto error = h.connect(login->first, login->second);
    // Uses the count before this failure is added: failures in a row wait 3, 10, then 30 seconds
    // each time.
    const auto delay = cloud_watch_delay(error.has_value(), failures);
    if (!error) {
      failures = 0;
    } else {
      h.log(fmt::format("cloud watch disconnected ({}), retry in {}s", *error, delay.count()));
      if (failures < 2) ++failures;
    }
    h.sleep(delay);
  }
}

// The hooks hold a reference to app, which must outlive them.
CloudWatchHooks default_cloud_watch_hooks(platform::AppHandle& app) {
  CloudWatchHooks h;
  h.login = [&app]() -> std::optional<std::pair<std::string, std::string>> {
    auto keyring = app.state<platform::CredentialStore>();
    if (!keyring) return std::nullopt;
    auto token = cloud_token(*keyring);
    if (!token) return std::nullopt;
    return std::pair{cloud_base_url(), std::move(*token)};
  };
  h.connect = [&app](const std::string& base, const std::string& token) {
    return cloud_change_socket(base, token, [&app] { app.emit_all("cloud-changed", json::Value()); });
  };
  h.sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); };
  h.log = stderr_line;
  return h;
}

}  // namespace zv::sync
