// Who may talk to the loopback server of the headless backend.
//
// The server listens on 127.0.0.1 only, but any local process or any page of
// the browser could reach it, so every request is checked here before anything
// runs:
//  - the Host header must name the server itself (no DNS rebinding);
//  - a window's address `/__zv/window/TOKEN` needs only its valid token and
//    hands out the run's secret as a cookie;
//  - every other request carries the run's secret in the cookie `zv_secret`;
//  - an Origin header, when present, names the server's own origin; invoke and
//    event-socket requests must carry one;
//  - invoke requests come from the application's page: their Referer is the
//    index page at the origin (a blob: or about:blank document that a page went
//    on to sends none, and so holds no rights of the window);
//  - invoke and event-socket requests name their window by its token
//    (header `x-zv-window`, query member `window`), which maps to the label,
//    so one page cannot act as another window.
// Thread-safe. Tokens and the secret are 32 random bytes in hex.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zv::platform::headless {

enum class RequestKind { window_entry, invoke, events, other };

struct GateResult {
  int status = 0;       // 0: allowed; otherwise the HTTP status to refuse with
  std::string message;  // why it was refused
  std::string label;    // the calling window, when known
  bool allowed() const { return status == 0; }
};

class LoopbackGate {
 public:
  LoopbackGate();

  // Called once the port is known: origin "http://127.0.0.1:PORT".
  void set_address(std::string_view host, std::uint16_t port);
  const std::string& origin() const { return origin_; }
  const std::string& secret() const { return secret_; }

  std::string add_window(std::string_view label);
  void remove_window(std::string_view label);
  std::optional<std::string> token_of(std::string_view label) const;

  static RequestKind kind_of(std::string_view path);

  // headers: lower-case names. window_token: from the header or the query as
  // the request kind asks.
  GateResult check(std::string_view path, const std::map<std::string, std::string>& headers,
                   std::string_view window_token) const;

  // The Set-Cookie value that hands out the secret.
  std::string secret_cookie() const;

 private:
  std::optional<std::string> label_of(std::string_view token) const;

  std::string secret_;
  std::string origin_;
  std::string host_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> labels_by_token_;
};

// 32 random bytes from the system's secure source, in lower-case hex.
std::string random_token();

}  // namespace zv::platform::headless
