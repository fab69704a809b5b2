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

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_front.h"

namespace zv::test_support {

class FaultProxy {
 public:
  enum class Fault { none, refuse_503, stall, cut_answer, drop_answer, close_at_once };

  FaultProxy(std::uint16_t server_port, std::uint32_t seed) : server_port_(server_port), random_(seed) {}

  bool ok() const { return front_.ok(); }
  std::string url() const { return front_.url(); }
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

  void serve(int client) {
    const Plan plan = draw();
    if (plan.fault == Fault::close_at_once) return;
    const std::string head = http_front::read_head(client);
    if (head.empty()) return;
    if (plan.fault == Fault::refuse_503) {
      // Refused without the server hearing of it.
      static constexpr char kRefusal[] =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(client, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL);
      ::shutdown(client, SHUT_WR);
      std::array<char, 4096> buf{};
      while (http_front::readable(client, 200) && ::recv(client, buf.data(), buf.size(), 0) > 0) {
      }
      return;
    }
    if (plan.fault == Fault::stall) std::this_thread::sleep_for(std::chrono::milliseconds(plan.stall_ms));
    http_front::relay(client, server_port_, head, front_.stopping(), [&plan](std::size_t sent, std::size_t n) {
      // A dropped answer: the server has acted on the request, its answer never arrives.
      if (plan.fault == Fault::drop_answer) return std::size_t{0};
      if (plan.fault == Fault::cut_answer && sent + n > plan.cut_after) return plan.cut_after - sent;
      return n;
    });
  }

  std::uint16_t server_port_;
  mutable std::mutex mutex_;
  std::mt19937 random_;
  double rate_ = 0;
  std::map<Fault, int> counts_;
  LoopbackFront front_{[this](int client) { serve(client); }};  // last: its threads end first
};

}  // namespace zv::test_support
