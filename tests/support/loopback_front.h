// What the test's HTTP fronts share: a loopback listener whose every
// connection is served on a thread of its own, and the HTTP/1.1 pieces they
// pass requests on with (the head, "Connection: close", the relay to the real
// server). A front holds its `LoopbackFront` as its last member, so that the
// threads end before the rest of the front goes.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

namespace zv::test_support {

class LoopbackFront {
 public:
  // `serve` gets each accepted connection, which is closed after it returns.
  explicit LoopbackFront(std::function<void(int client)> serve) : serve_(std::move(serve)) {
    int port = 0;
    listener_ = listen_on_loopback(64, port);
    if (listener_ < 0) return;
    port_ = static_cast<std::uint16_t>(port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackFront() {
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

  LoopbackFront(const LoopbackFront&) = delete;
  LoopbackFront& operator=(const LoopbackFront&) = delete;

  bool ok() const { return listener_ >= 0; }
  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  const std::atomic<bool>& stopping() const { return stopping_; }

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
        serve_(client);
        ::close(client);
      });
    }
  }

  std::function<void(int)> serve_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

namespace http_front {

// Whether bytes wait on `fd` within `ms`.
inline bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

inline std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The request head, up to and with its blank line; empty when none comes in
// time. Byte by byte: what follows the head (a body) stays in the socket.
inline std::string read_head(int client) {
  std::string head;
  char byte = 0;
  while (!head.ends_with("\r\n\r\n") && head.size() < 65536 && readable(client, 5000)) {
    if (::recv(client, &byte, 1, 0) != 1) return {};
    head += byte;
  }
  return head.ends_with("\r\n\r\n") ? head : std::string();
}

// The head with "Connection: close", so that every request comes on a
// connection of its own.
inline std::string closing(const std::string& head) {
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

// How many of the server's next `n` answer bytes go on to the client, given
// the `sent` ones before; fewer than `n` ends the relay after them.
using AnswerFilter = std::function<std::size_t(std::size_t sent, std::size_t n)>;

// Sends the request head to the server on loopback `server_port` and relays
// both ways until either side closes, 30 s pass quietly or the front stops.
inline void relay(int client, std::uint16_t server_port, const std::string& head, const std::atomic<bool>& stopping,
                  const AnswerFilter& filter = {}) {
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback_address(server_port);
  const std::string sent_head = closing(head);
  if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(server, sent_head.data(), sent_head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent_head.size())) {
    ::close(server);
    return;
  }
  std::array<char, 16384> buf{};
  std::size_t answered = 0;
  bool client_open = true;
  while (!stopping) {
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
      if (n <= 0) break;
      const std::size_t got = static_cast<std::size_t>(n);
      const std::size_t give = filter ? filter(answered, got) : got;
      if (give > 0 && ::send(client, buf.data(), give, MSG_NOSIGNAL) != static_cast<ssize_t>(give)) break;
      answered += give;
      if (give < got) break;
    }
  }
  ::close(server);
}

}  // namespace http_front

}  // namespace zv::test_support
