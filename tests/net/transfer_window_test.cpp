// The transfer window against a small loopback HTTP server that holds the
// first answers back until as many requests are under way as the test waits
// for: so a window that ran its transfers one after another would never see
// them answered.
#include "net/transfer_window.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

namespace zv::net {
namespace {

using namespace std::chrono_literals;

// Answers GET /NAME with the body NAME; /close-NAME ends the connection
// instead. The first `hold` requests are answered only once that many are
// under way at once (or after 20 s, which fails the test).
class HoldingServer {
 public:
  explicit HoldingServer(int hold) : hold_(hold) {
    listener_ = test_support::listen_on_loopback(64, port_);
    accepter_ = std::thread([this] { accept_loop(); });
  }
  ~HoldingServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    accepter_.join();
    for (std::thread& t : connections_) t.join();
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  int most_at_once() const { return most_; }
  int requests() const { return seen_; }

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
  void serve(int fd) {
    std::string buffer;
    char chunk[4096];
    while (!stopping_) {
      const auto end = buffer.find("\r\n\r\n");
      if (end == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      const std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      const auto path_start = head.find(' ') + 2;
      const std::string name = head.substr(path_start, head.find(' ', path_start) - path_start);
      if (!answer_when_released(fd, name)) break;
    }
    ::close(fd);
  }
  bool answer_when_released(int fd, const std::string& name) {
    std::unique_lock lock(mutex_);
    const bool held = seen_++ < hold_;
    most_ = std::max(most_, ++at_once_);
    changed_.notify_all();
    if (held) changed_.wait_for(lock, 20s, [&] { return at_once_ >= hold_ || released_; });
    released_ = released_ || held;
    --at_once_;
    lock.unlock();
    if (name.starts_with("close-")) return false;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(name.size()) + "\r\n\r\n" + name;
    return ::write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
  }

  const int hold_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accepter_;
  std::vector<std::thread> connections_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int seen_ = 0, at_once_ = 0, most_ = 0;
  bool released_ = false;
};

TEST(TransferWindow, RunsUpToItsWidthAtOnceAndHandsTheAnswersOverInOrder) {
  HoldingServer server(8);
  TransferWindow window(5s, 60s, 0, 8);
  std::vector<TransferWindow::Ticket> tickets;
  for (int i = 0; i < 20; ++i) tickets.push_back(window.add(HttpRequest{"GET", server.url("n" + std::to_string(i))}));

  auto first = window.wait(tickets[0]);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->body, "n0");
  EXPECT_LE(server.requests(), 9) << "no more than the window's answers wait to be taken";

  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> told;
  for (int i = 1; i < 20; ++i) {
    auto answer =
        window.wait(tickets[static_cast<std::size_t>(i)],
                    [&](std::uint64_t n, std::optional<std::uint64_t> total) { told.emplace_back(n, total); });
    ASSERT_TRUE(answer) << i << ": " << answer.error().text;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "n" + std::to_string(i));
  }
  EXPECT_EQ(server.most_at_once(), 8) << "the first eight were answered only once all were under way";
  EXPECT_EQ(told.size(), 19u) << "each answer's body is told once it arrived";
  EXPECT_EQ(told.back(), (std::pair<std::uint64_t, std::optional<std::uint64_t>>{3, 3}));
}

TEST(TransferWindow, AFailedTransferIsItsOwnAndTheOthersGoOn) {
  HoldingServer server(3);
  TransferWindow window(5s, 60s, 0, 3);
  const auto a = window.add(HttpRequest{"GET", server.url("a")});
  const auto broken = window.add(HttpRequest{"GET", server.url("close-b")});
  const auto c = window.add(HttpRequest{"GET", server.url("c")});
  const auto dropped = window.add(HttpRequest{"GET", server.url("d")});
  const auto e = window.add(HttpRequest{"GET", server.url("e")});
  window.drop(dropped);
  EXPECT_EQ(window.wait(a).value().body, "a");
  auto failed = window.wait(broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, HttpFailure::other);
  EXPECT_EQ(window.wait(c).value().body, "c");
  EXPECT_EQ(window.wait(e).value().body, "e");
  EXPECT_FALSE(window.wait(dropped)) << "a dropped ticket has no answer";
}

// Whether `done` turns true within a generous limit, while this thread does
// nothing else (in particular, calls nothing of the window).
bool becomes_true(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A request goes out when it is added, and a queued one when a place is
// freed, not at the caller's next wait: a caller that reads and encrypts the
// next file between its calls keeps the server busy meanwhile.
TEST(TransferWindow, ARequestGoesOutAtOnceNotAtTheNextWait) {
  HoldingServer server(0);
  TransferWindow window(5s, 60s, 0, 1);
  ASSERT_TRUE(window.wait(window.add(HttpRequest{"GET", server.url("a")})));  // a connection kept alive
  const auto b = window.add(HttpRequest{"GET", server.url("b")});
  const auto c = window.add(HttpRequest{"GET", server.url("c")});  // queued: the window is full
  EXPECT_TRUE(becomes_true([&] { return server.requests() == 2; })) << "the added request was sent";
  EXPECT_EQ(window.wait(b).value().body, "b");
  EXPECT_TRUE(becomes_true([&] { return server.requests() == 3; })) << "the queued one was sent once b was taken";
  EXPECT_EQ(window.wait(c).value().body, "c");
}

// A transfer that has finished is handed over at once, however long another
// one under way stays silent (here a server that never answers): a wait that
// went on to wait for the silent one's activity after its own had finished
// would take about a second for each of these answers.
TEST(TransferWindow, AFinishedAnswerDoesNotWaitForASilentOne) {
  int silent_port = 0;
  const int silent = test_support::listen_on_loopback(4, silent_port);
  ASSERT_GE(silent, 0);
  HoldingServer server(0);
  TransferWindow window(5s, 60s, 0, 2);
  const auto never = window.add(HttpRequest{"GET", "http://127.0.0.1:" + std::to_string(silent_port) + "/never"});
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) {
    auto answer = window.wait(window.add(HttpRequest{"GET", server.url("a" + std::to_string(i))}));
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->body, "a" + std::to_string(i));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  window.drop(never);
  ::close(silent);
}

}  // namespace
}  // namespace zv::net
