// A TCP proxy on 127.0.0.1 that spoils some of the connections it passes to a
// server on another loopback port: it answers 503 without asking the server,
// stalls before passing anything, cuts the server's answer off part way, drops
// the answer after the server has acted on the request, or closes at once.
// Which connection gets which fault is drawn from a seeded generator; the
// others pass untouched. Faults can be switched off for a clean phase.
// Each request is passed on a connection of its own ("Connection: close"), so
// faults fall on requests, not on whole kept-alive connections. A thread per
// connection; the destructor closes everything and joins.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

namespace zv::test_support {

class FaultProxy {
 public:
  enum class Fault { none, refuse_503, stall, cut_answer, drop_answer, close_at_once };

  FaultProxy(std::uint16_t server_port, std::uint32_t seed) : server_port_(server_port), random_(seed) {
    int port = 0;
    listener_ = listen_on_loopback(64, port);
    if (listener_ < 0) return;
    port_ = port;
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~FaultProxy() {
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

  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  bool ok() const { return listener_ >= 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The share of connections spoilt, 0 to 1.
  void set_fault_rate(double rate) {
    std::lock_guard lock(mutex_);
    rate_ = rate;
  }
  // How many requests (connections) got each fault so far.
  std::map<Fault, int> counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

  static const char* name(Fault f) {
    switch (f) {
      case Fault::none:
        return "passed";
      case Fault::refuse_503:
        return "503 answers";
      case Fault::stall:
        return "stalls";
      case Fault::cut_answer:
        return "answers cut";
      case Fault::drop_answer:
        return "answers dropped";
      case Fault::close_at_once:
        return "connections closed at once";
    }
    return "?";
  }

 private:
  struct Plan {
    Fault fault = Fault::none;
    int stall_ms = 0;
    std::size_t cut_after = 0;
  };

  Plan draw() {
    std::lock_guard lock(mutex_);
    Plan p;
    if (std::uniform_real_distribution<double>(0, 1)(random_) < rate_) {
      p.fault = static_cast<Fault>(std::uniform_int_distribution<int>(1, 5)(random_));
      p.stall_ms = std::uniform_int_distribution<int>(200, 900)(random_);
      p.cut_after = std::uniform_int_distribution<std::size_t>(1, 600)(random_);
    }
    ++counts_[p.fault];
    return p;
  }

  void accept_loop() {
    while (!stopping_) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client, plan = Plan{}]() mutable {
        plan = draw();
        serve(client, plan);
        ::close(client);
      });
    }
  }

  // Waits up to a short while for bytes on `fd`; false on timeout or when stopping.
  bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  // The request head, up to and with its blank line; empty when the client
  // sends none in time.
  std::string read_head(int client) {
    std::string head;
    std::array<char, 1> byte{};
    // Byte by byte: what follows the head (a body) stays in the socket.
    while (!head.ends_with("\r\n\r\n") && head.size() < 65536 && readable(client, 5000)) {
      if (::recv(client, byte.data(), 1, 0) != 1) return {};
      head += byte[0];
    }
    return head.ends_with("\r\n\r\n") ? head : std::string();
  }

  // The head with "Connection: close", so that every request comes on a
  // connection of its own and draws a fault of its own.
  static std::string closing(const std::string& head) {
    std::string out;
    std::size_t at = 0;
    while (at < head.size()) {
      std::size_t end = head.find("\r\n", at);
      std::string line = head.substr(at, end - at);
      at = end + 2;
      if (line.empty()) break;
      std::string lower = line;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!lower.starts_with("connection:")) out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
  }

  void serve(int client, const Plan& plan) {
    if (plan.fault == Fault::close_at_once) return;
    const std::string head = read_head(client);
    if (head.empty()) return;
    if (plan.fault == Fault::refuse_503) {
      // Refused without the server hearing of it.
      static constexpr char kRefusal[] =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(client, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL);
      ::shutdown(client, SHUT_WR);
      std::array<char, 4096> buf{};
      while (readable(client, 200) && ::recv(client, buf.data(), buf.size(), 0) > 0) {
      }
      return;
    }
    if (plan.fault == Fault::stall) std::this_thread::sleep_for(std::chrono::milliseconds(plan.stall_ms));

    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback_address(server_port_);
    const std::string sent = closing(head);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::send(server, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size())) {
      ::close(server);
      return;
    }
    std::size_t answered = 0;
    std::array<char, 16384> buf{};
    bool client_open = true;
    while (!stopping_) {
      pollfd p[2] = {{client, static_cast<short>(client_open ? POLLIN : 0), 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 30000) <= 0) break;
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
        if (n <= 0) {
          ::shutdown(server, SHUT_WR);
          client_open = false;
        } else if (::send(server, buf.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
          break;
        }
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(server, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        // The server has acted on the request: its answer never arrives.
        if (plan.fault == Fault::drop_answer) break;
        std::size_t give = static_cast<std::size_t>(n);
        if (plan.fault == Fault::cut_answer && answered + give > plan.cut_after) {
          give = plan.cut_after - answered;
          ::send(client, buf.data(), give, MSG_NOSIGNAL);
          break;
        }
        if (::send(client, buf.data(), give, MSG_NOSIGNAL) != static_cast<ssize_t>(give)) break;
        answered += give;
      }
    }
    ::close(server);
  }

  std::uint16_t server_port_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::mt19937 random_;
  double rate_ = 0;
  std::map<Fault, int> counts_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace zv::test_support
