// A loopback HTTP front for a test's real server that answers the requests a
// test picks itself, the way a hostile or broken server would (a listing of
// its own making, a body that never ends), and passes every other request to
// the server behind it untouched, each on a connection of its own
// ("Connection: close"). A thread per connection; the destructor closes
// everything and joins. The rule is called on those threads, so what it
// reads must not change while requests are under way.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/loopback_front.h"

namespace zv::test_support {

class HostileFront {
 public:
  // The front's own answer: `lead` once, then `body` sent `repeat` times (a
  // huge answer costs the front no memory), announced with its whole length.
  struct Answer {
    int status = 200;
    std::string content_type = "application/octet-stream";
    std::string body;
    std::uint64_t repeat = 1;
    std::string headers;  // more header lines, each ending in "\r\n"
    std::string lead;
  };
  // Given the method and the request target (path and query as sent);
  // none passes the request on.
  using Rule = std::function<std::optional<Answer>(const std::string& method, const std::string& target)>;

  HostileFront(std::uint16_t server_port, Rule rule) : server_port_(server_port), rule_(std::move(rule)) {}

  bool ok() const { return front_.ok(); }
  std::string url() const { return front_.url(); }
  // How many of the front's own answers were started, and the body bytes the
  // client took of them before it closed.
  int answered() const { return answered_; }
  std::uint64_t body_bytes_taken() const { return taken_; }

 private:
  static std::uint64_t content_length(const std::string& head) {
    const std::string l = http_front::lower(head);
    const auto at = l.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoull(l.substr(at + 17));
  }

  void serve(int client) {
    const std::string head = http_front::read_head(client);
    if (head.empty()) return;
    const std::size_t sp1 = head.find(' ');
    const std::size_t sp2 = head.find(' ', sp1 + 1);
    const std::string method = head.substr(0, sp1);
    const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    if (auto answer = rule_(method, target)) {
      // The request's body is taken first, so that closing never resets it.
      std::array<char, 16384> buf{};
      for (std::uint64_t left = content_length(head); left > 0 && http_front::readable(client, 5000);) {
        const ssize_t n = ::recv(client, buf.data(), std::min<std::uint64_t>(left, buf.size()), 0);
        if (n <= 0) break;
        left -= static_cast<std::uint64_t>(n);
      }
      answer_with(client, *answer);
      return;
    }
    http_front::relay(client, server_port_, head, front_.stopping());
  }

  void answer_with(int client, const Answer& a) {
    ++answered_;
    const std::string head = "HTTP/1.1 " + std::to_string(a.status) + " Canned\r\nContent-Type: " + a.content_type +
                             "\r\nContent-Length: " + std::to_string(a.lead.size() + a.body.size() * a.repeat) +
                             "\r\n" + a.headers + "Connection: close\r\n\r\n" + a.lead;
    if (::send(client, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return;
    for (std::uint64_t i = 0; i < a.repeat && !front_.stopping(); ++i) {
      const ssize_t n = ::send(client, a.body.data(), a.body.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      taken_ += static_cast<std::uint64_t>(n);
      if (static_cast<std::size_t>(n) != a.body.size()) return;
    }
  }

  std::uint16_t server_port_;
  Rule rule_;
  std::atomic<int> answered_{0};
  std::atomic<std::uint64_t> taken_{0};
  LoopbackFront front_{[this](int client) { serve(client); }};  // last: its threads end first
};

}  // namespace zv::test_support
