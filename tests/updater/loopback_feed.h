// A release feed stand-in for tests: an HTTP/1.1 server on 127.0.0.1 that
// answers every request with the reply the test set last and records the
// request lines and headers it saw. One connection at a time, closed after
// each reply; it stops with the holder. A flood answers with a body of
// spaces written 64 KiB at a time until its size or until the client hangs up.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace zv::test_support {

class LoopbackFeed {
 public:
  LoopbackFeed() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackFeed() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  LoopbackFeed(const LoopbackFeed&) = delete;
  LoopbackFeed& operator=(const LoopbackFeed&) = delete;

  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
  void reply(int status, std::string body) {
    std::lock_guard guard(mutex_);
    status_ = status;
    body_ = std::move(body);
    flood_ = 0;
  }
  // From now on every answer is a flood of `bytes` with this status, its
  // length announced or the body ended by closing the connection;
  // flooded_bytes() tells how many body bytes the clients took.
  void flood(int status, std::uint64_t bytes, bool announced) {
    std::lock_guard guard(mutex_);
    status_ = status;
    flood_ = bytes;
    announced_ = announced;
  }
  std::uint64_t flooded_bytes() const { return flooded_.load(); }
  // Each request as received up to the end of its headers.
  std::vector<std::string> requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      std::string response;
      std::uint64_t flood = 0;
      {
        std::lock_guard guard(mutex_);
        requests_.push_back(request.substr(0, request.find("\r\n\r\n")));
        flood = flood_;
        if (flood == 0) {
          response = fmt::format(
              "HTTP/1.1 {} X\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
              "Connection: close\r\n\r\n{}",
              status_, body_.size(), body_);
        } else {
          response = fmt::format("HTTP/1.1 {} X\r\nContent-Type: application/json\r\n{}Connection: close\r\n\r\n",
                                 status_, announced_ ? fmt::format("Content-Length: {}\r\n", flood) : std::string());
        }
      }
      if (write_all(client, response) && flood != 0) {
        const std::string block(65536, ' ');
        for (std::uint64_t left = flood; left != 0 && !stop_;) {
          const std::string_view piece(block.data(), std::min<std::uint64_t>(left, block.size()));
          if (!write_all(client, piece)) break;
          flooded_ += piece.size();
          left -= piece.size();
        }
      }
      ::close(client);
    }
  }

  static bool write_all(int client, std::string_view bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  int status_ = 200;
  std::string body_ = "{}";
  std::uint64_t flood_ = 0;  // 0: the set reply
  bool announced_ = false;
  std::atomic<std::uint64_t> flooded_{0};
  std::vector<std::string> requests_;
};

}  // namespace zv::test_support
