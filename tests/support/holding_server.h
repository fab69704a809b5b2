// A small loopback HTTP server for the tests of overlapping transfers. It
// answers any request for /NAME with 200 and the body NAME, after reading the
// request's body (Content-Length); /close-NAME ends the connection instead,
// /once-close-NAME does so only the first time it comes,
// /NNN-NAME (three digits) answers with that status, and /slow-NAME is
// answered as NAME only once the test calls release_slow() (or after 20 s). The first
// `hold` requests are answered only once that many are under way at once (or
// after 20 s, which fails the test): so a client that ran its transfers one
// after another would never see them answered. A thread per connection.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

namespace zv::test_support {

class HoldingServer {
 public:
  // `linger`: how long the held answers wait once `hold` requests are under
  // way, so that one more sent meanwhile is seen under way too.
  explicit HoldingServer(int hold, std::chrono::milliseconds linger = {}) : hold_(hold), linger_(linger) {
    listener_ = listen_on_loopback(64, port_);
    accepter_ = std::thread([this] { accept_loop(); });
  }
  ~HoldingServer() {
    release_slow();
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    accepter_.join();
    for (std::thread& t : connections_) t.join();
  }
  HoldingServer(const HoldingServer&) = delete;
  HoldingServer& operator=(const HoldingServer&) = delete;

  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  // The most requests under way at once (read and not answered yet).
  int most_at_once() const {
    std::lock_guard lock(mutex_);
    return most_;
  }
  // Requests read and not answered yet.
  int under_way() const {
    std::lock_guard lock(mutex_);
    return at_once_;
  }
  int requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Whether a /slow- request was answered (released or timed out).
  bool answered_slow() const {
    std::lock_guard lock(mutex_);
    return answered_slow_;
  }
  void release_slow() {
    std::lock_guard lock(mutex_);
    slow_released_ = true;
    changed_.notify_all();
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }
  // Reads into `buffer` until it holds `n` bytes; false when the peer left.
  bool read_until(int fd, std::string& buffer, std::size_t n) {
    char chunk[16384];
    while (buffer.size() < n && !stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return buffer.size() >= n;
  }
  void serve(int fd) {
    std::string buffer;
    while (!stopping_) {
      const auto end = buffer.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (!read_until(fd, buffer, buffer.size() + 1)) break;
        continue;
      }
      const std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      std::size_t length = 0;
      std::string lower = head;
      std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
      }
      if (!read_until(fd, buffer, length)) break;
      buffer.erase(0, length);
      const auto path_start = head.find(' ') + 2;
      const std::string name = head.substr(path_start, head.find(' ', path_start) - path_start);
      if (!answer_when_released(fd, name)) break;
    }
    ::close(fd);
  }
  bool answer_when_released(int fd, const std::string& name) {
    using namespace std::chrono_literals;
    std::unique_lock lock(mutex_);
    const bool held = seen_++ < hold_;
    most_ = std::max(most_, ++at_once_);
    changed_.notify_all();
    if (held) {
      changed_.wait_for(lock, 20s, [&] { return at_once_ >= hold_ || released_; });
      if (!released_) release_at_ = std::chrono::steady_clock::now() + linger_;
      released_ = true;
      changed_.wait_until(lock, release_at_, [] { return false; });
    }
    if (name.starts_with("slow-")) {
      changed_.wait_for(lock, 20s, [&] { return slow_released_; });
      answered_slow_ = true;
    }
    --at_once_;
    const bool close_now = name.starts_with("once-close-") && closed_once_.insert(name).second;
    lock.unlock();
    if (name.starts_with("close-") || close_now) return false;
    const std::string rest = name.starts_with("slow-") ? name.substr(5) : name;
    std::string status = "200 OK";
    if (rest.size() > 4 && rest[3] == '-' && std::all_of(rest.begin(), rest.begin() + 3, ::isdigit)) {
      status = rest.substr(0, 3) + " Refused";
    }
    const std::string reply =
        "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(name.size()) + "\r\n\r\n" + name;
    return ::write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
  }

  const int hold_;
  const std::chrono::milliseconds linger_;
  std::chrono::steady_clock::time_point release_at_{};
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accepter_;
  std::vector<std::thread> connections_;
  std::set<std::string> closed_once_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int seen_ = 0, at_once_ = 0, most_ = 0;
  bool released_ = false, slow_released_ = false, answered_slow_ = false;
};

}  // namespace zv::test_support
