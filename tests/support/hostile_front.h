// A loopback HTTP front for a test's real server that answers the requests a
// test picks itself, the way a hostile or broken server would (a listing of
// its own making, a body that never ends), and passes every other request to
// the server behind it untouched, each on a connection of its own
// ("Connection: close"). A thread per connection; the destructor closes
// everything and joins. The rule is called on those threads, so what it
// reads must not change while requests are under way.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

namespace zv::test_support {

class HostileFront {
 public:
  // The front's own answer: `body` sent `repeat` times (a huge answer costs
  // the front no memory), announced with its whole length.
  struct Answer {
    int status = 200;
    std::string content_type = "application/octet-stream";
    std::string body;
    std::uint64_t repeat = 1;
  };
  // Given the method and the request target (path and query as sent);
  // none passes the request on.
  using Rule = std::function<std::optional<Answer>(const std::string& method, const std::string& target)>;

  HostileFront(std::uint16_t server_port, Rule rule) : server_port_(server_port), rule_(std::move(rule)) {
    int port = 0;
    listener_ = listen_on_loopback(64, port);
    if (listener_ < 0) return;
    port_ = static_cast<std::uint16_t>(port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~HostileFront() {
    stopping_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    if (listener_ >= 0) ::close(listener_);
  }

  HostileFront(const HostileFront&) = delete;
  HostileFront& operator=(const HostileFront&) = delete;

  bool ok() const { return listener_ >= 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // How many of the front's own answers were started, and the body bytes the
  // client took of them before it closed.
  int answered() const { return answered_; }
  std::uint64_t body_bytes_taken() const { return taken_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client] {
        serve(client);
        ::close(client);
      });
    }
  }

  static bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // The request head, up to and with its blank line; empty when none comes in time.
  static std::string read_head(int client) {
    std::string head;
    char byte = 0;
    while (!head.ends_with("\r\n\r\n") && head.size() < 65536 && readable(client, 5000)) {
      if (::recv(client, &byte, 1, 0) != 1) return {};
      head += byte;
    }
    return head.ends_with("\r\n\r\n") ? head : std::string();
  }

  static std::uint64_t content_length(const std::string& head) {
    const std::string l = lower(head);
    const auto at = l.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoull(l.substr(at + 17));
  }

  static std::string closing(const std::string& head) {
    std::string out;
    std::size_t at = 0;
    while (at < head.size()) {
      const std::size_t end = head.find("\r\n", at);
      const std::string line = head.substr(at, end - at);
      at = end + 2;
      if (line.empty()) break;
      if (!lower(line).starts_with("connection:")) out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
  }

  void serve(int client) {
    const std::string head = read_head(client);
    if (head.empty()) return;
    const std::size_t sp1 = head.find(' ');
    const std::size_t sp2 = head.find(' ', sp1 + 1);
    const std::string method = head.substr(0, sp1);
    const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    if (auto answer = rule_(method, target)) {
      // The request's body is taken first, so that closing never resets it.
      std::array<char, 16384> buf{};
      for (std::uint64_t left = content_length(head); left > 0 && readable(client, 5000);) {
        const ssize_t n = ::recv(client, buf.data(), std::min<std::uint64_t>(left, buf.size()), 0);
        if (n <= 0) break;
        left -= static_cast<std::uint64_t>(n);
      }
      answer_with(client, *answer);
      return;
    }
    forward(client, head);
  }

  void answer_with(int client, const Answer& a) {
    ++answered_;
    const std::string head = "HTTP/1.1 " + std::to_string(a.status) + " Canned\r\nContent-Type: " + a.content_type +
                             "\r\nContent-Length: " + std::to_string(a.body.size() * a.repeat) +
                             "\r\nConnection: close\r\n\r\n";
    if (::send(client, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return;
    for (std::uint64_t i = 0; i < a.repeat && !stopping_; ++i) {
      const ssize_t n = ::send(client, a.body.data(), a.body.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      taken_ += static_cast<std::uint64_t>(n);
      if (static_cast<std::size_t>(n) != a.body.size()) return;
    }
  }

  void forward(int client, const std::string& head) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback_address(server_port_);
    const std::string sent = closing(head);
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(server, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size())) {
      ::close(server);
      return;
    }
    std::array<char, 16384> buf{};
    bool client_open = true;
    while (!stopping_) {
      pollfd p[2] = {{client, static_cast<short>(client_open ? POLLIN : 0), 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 30000) <= 0) break;
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
        if (n <= 0) {
          ::shutdown(server, SHUT_WR);
          client_open = false;
        } else if (::send(server, buf.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
          break;
        }
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(server, buf.data(), buf.size(), 0);
        if (n <= 0 || ::send(client, buf.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      }
    }
    ::close(server);
  }

  std::uint16_t server_port_;
  Rule rule_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> answered_{0};
  std::atomic<std::uint64_t> taken_{0};
  std::mutex mutex_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace zv::test_support
