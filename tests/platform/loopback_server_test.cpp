// The loopback server from outside, as a hostile local process or page would
// reach it: raw connections that refuse to follow the protocol's good manners.
#include "platform/headless/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace zv::platform::headless {
namespace {

using namespace std::chrono_literals;

int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// What arrives within the limit: the answer's head (up to its blank line), or
// what came before the connection ended or the time ran out.
struct Arrived {
  std::string bytes;
  bool ended = false;  // the server closed the connection
};
Arrived read_head(int fd, std::chrono::milliseconds limit) {
  Arrived a;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (a.bytes.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      a.ended = true;
      break;
    }
    a.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return a;
}

int status_of(const Arrived& a) {
  if (!a.bytes.starts_with("HTTP/1.1 ") || a.bytes.size() < 12) return 0;
  return std::stoi(a.bytes.substr(9, 3));
}

// A server whose every allowed request is answered 200 at once and noted.
class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<LoopbackServer>(
        gate,
        [this](WebRequest req, WebResponder respond) {
          {
            std::lock_guard lock(mutex);
            seen.push_back(req.target + " " + std::to_string(req.body.size()));
          }
          respond(WebResponse{200, {}, "null"});
        },
        [](std::string_view) { return std::string("/index.html"); });
    auto started = server->start();
    ASSERT_TRUE(started);
    port = *started;
    token = gate.add_window("main");
  }
  void TearDown() override { server->stop(); }

  std::string host() const { return fmt::format("127.0.0.1:{}", port); }
  std::string invoke_head(std::string_view headers, std::uint64_t length) const {
    return fmt::format("POST /__zv/invoke/notes_list HTTP/1.1\r\nHost: {}\r\n{}Content-Length: {}\r\n\r\n", host(),
                       headers, length);
  }
  std::string good_headers() const {
    return fmt::format(
        "Cookie: zv_secret={}\r\nOrigin: http://{}\r\nReferer: http://{}/index.html\r\nx-zv-window: {}\r\n",
        gate.secret(), host(), host(), token);
  }
  // Whether a plain allowed request on a new connection is answered.
  bool answers() const {
    int fd = connect_to(port);
    if (fd < 0) return false;
    send_all(fd, invoke_head(good_headers(), 0));
    const int status = status_of(read_head(fd, 1s));
    ::close(fd);
    return status == 200;
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex);
    return seen;
  }

  LoopbackGate gate;
  std::unique_ptr<LoopbackServer> server;
  std::uint16_t port = 0;
  std::string token;
  std::mutex mutex;
  std::vector<std::string> seen;
};

// A request without the run's secret (or from another origin, host or
// window) is refused on its head: its announced body, up to the body limit,
// is never waited for nor kept, so such requests cannot fill the memory.
TEST_F(LoopbackServerTest, ARefusedRequestIsAnsweredBeforeItsBody) {
  struct Case {
    const char* name;
    std::string headers;
    int status;
  };
  const std::string cookie = "Cookie: zv_secret=" + gate.secret() + "\r\n";
  const std::string origin = fmt::format("Origin: http://{}\r\n", host());
  const std::string window = "x-zv-window: " + token + "\r\n";
  const std::string page = fmt::format("Referer: http://{}/index.html\r\n", host());
  const Case cases[] = {
      {"no secret", origin + page + window, 401},
      {"wrong secret", "Cookie: zv_secret=" + std::string(64, '0') + "\r\n" + origin + page + window, 401},
      {"another origin", cookie + "Origin: http://evil.example\r\n" + page + window, 403},
      {"no window", cookie + origin + page, 403},
      {"no page", cookie + origin + window, 403},
  };
  constexpr std::uint64_t kAnnounced = 256u << 20;
  for (const Case& c : cases) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, invoke_head(c.headers, kAnnounced) + std::string(4096, 'x')));
    const Arrived a = read_head(fd, 3s);
    EXPECT_EQ(status_of(a), c.status) << c.name << ": " << a.bytes;
    EXPECT_NE(a.bytes.find("Connection: close"), std::string::npos) << c.name << ": " << a.bytes;
    ::close(fd);
  }
  EXPECT_EQ(requests(), std::vector<std::string>{});

  // An allowed request still gets its whole body to the handler.
  int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(send_all(fd, invoke_head(good_headers(), 100000) + std::string(100000, 'x')));
  EXPECT_EQ(status_of(read_head(fd, 3s)), 200);
  ::close(fd);
  EXPECT_EQ(requests(), std::vector<std::string>{"/__zv/invoke/notes_list 100000"});
}

// A page that stops reading its event socket does not make the server keep
// every later event for it: once the unsent events pass the bound, the socket
// is closed and nothing more is queued for it. A page that reads gets every
// event, also one larger than the bound.
TEST_F(LoopbackServerTest, AnEventSocketThatIsNotReadIsClosedOnceItsBacklogPassesTheBound) {
  auto open_events = [&](int receive_buffer) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    send_all(fd, fmt::format("GET /__zv/events?window={} HTTP/1.1\r\nHost: {}\r\nUpgrade: websocket\r\n"
                             "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                             "Sec-WebSocket-Version: 13\r\nOrigin: http://{}\r\nCookie: zv_secret={}\r\n\r\n",
                             token, host(), host(), gate.secret()));
    EXPECT_EQ(status_of(read_head(fd, 3s)), 101);
    return fd;
  };
  const int reader = open_events(0);
  const int stuck = open_events(4096);
  for (int i = 0; i < 300 && server->event_sockets("main") < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server->event_sockets("main"), 2u);

  // One event larger than the bound, then a steady stream of small ones, three
  // times the bound in all.
  const std::size_t big = LoopbackServer::kMaxEventBacklog + (1u << 20);
  constexpr std::size_t kSmall = 64u << 10;
  const std::size_t events = 3 * LoopbackServer::kMaxEventBacklog / kSmall;
  const std::size_t sent = big + events * kSmall;
  std::atomic<std::size_t> read_by_reader = 0;
  std::thread drain([&] {
    char buf[1 << 16];
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (read_by_reader < sent && std::chrono::steady_clock::now() < until) {
      pollfd p{reader, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::recv(reader, buf, sizeof buf, 0);
      if (n <= 0) break;
      read_by_reader += static_cast<std::size_t>(n);
    }
  });
  // The stream waits for the reading page to keep up within half the bound, so
  // however the machine schedules the two threads only the page that does not
  // read passes it.
  const auto paced_until = std::chrono::steady_clock::now() + 20s;
  auto wait_for_reader = [&](std::size_t behind_at_most, std::size_t sent_so_far) {
    while (read_by_reader + behind_at_most < sent_so_far && std::chrono::steady_clock::now() < paced_until) {
      std::this_thread::sleep_for(1ms);
    }
  };
  server->send_event("main", std::string(big, 'b'));
  wait_for_reader(0, big);
  for (std::size_t i = 0; i < events; ++i) {
    server->send_event("main", std::string(kSmall, 'e'));
    wait_for_reader(LoopbackServer::kMaxEventBacklog / 2, big + (i + 1) * kSmall);
  }
  drain.join();
  EXPECT_GE(read_by_reader, sent) << "the reading page got every event: " << read_by_reader << " of " << sent;

  // Only what was on its way when the bound was passed reaches the page that did not read.
  std::size_t read_late = 0;
  bool ended = false;
  for (const auto until = std::chrono::steady_clock::now() + 5s; !ended && std::chrono::steady_clock::now() < until;) {
    pollfd p{stuck, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[1 << 16];
    ssize_t n = ::recv(stuck, buf, sizeof buf, 0);
    if (n <= 0) {
      ended = true;
    } else {
      read_late += static_cast<std::size_t>(n);
    }
  }
  EXPECT_TRUE(ended) << "the socket that was not read stayed open";
  EXPECT_LT(read_late, sent);
  EXPECT_EQ(server->event_sockets("main"), 1u);
  ::close(reader);
  ::close(stuck);
}

// Connections over the server's bound are closed at once, so idle
// connections of another local process cannot take the descriptors that
// saving a note needs; once some end, new ones are served again.
TEST_F(LoopbackServerTest, ConnectionsOverTheBoundAreClosed) {
  constexpr std::size_t kOver = 20;
  std::vector<int> held;
  for (std::size_t i = 0; i < LoopbackServer::kMaxConnections + kOver; ++i) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0) << i;
    held.push_back(fd);
  }
  std::vector<bool> ended(held.size(), false);
  std::size_t closed = 0;
  for (const auto until = std::chrono::steady_clock::now() + 3s;
       closed < kOver && std::chrono::steady_clock::now() < until;) {
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (!ended[i] && read_head(held[i], 0ms).ended) {
        ended[i] = true;
        ++closed;
      }
    }
  }
  std::this_thread::sleep_for(100ms);
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!ended[i] && read_head(held[i], 0ms).ended) ++closed;
  }
  EXPECT_EQ(closed, kOver);
  for (int fd : held) ::close(fd);
  bool served = false;
  for (int i = 0; i < 3 && !served; ++i) served = answers();
  EXPECT_TRUE(served);
}

// Connections that never finish a request head (nothing sent, or a head sent
// a byte at a time) are any local process's, secret or not. With the bound
// taken by them, a page's new connection is served in place of the oldest
// of them, and a page's kept-alive connection is never the one let go.
TEST_F(LoopbackServerTest, ConnectionsThatNeverFinishAHeadGiveWayToAPage) {
  const std::string partial = fmt::format("POST /__zv/invoke/notes_list HTTP/1.1\r\nHost: {}\r\n", host());
  for (const std::string& sent : {std::string(), partial}) {
    SCOPED_TRACE(sent.empty() ? "nothing sent" : "half a head");
    int page = connect_to(port);
    ASSERT_GE(page, 0);
    ASSERT_TRUE(send_all(page, invoke_head(good_headers(), 0)));
    ASSERT_EQ(status_of(read_head(page, 1s)), 200);
    std::vector<int> held;
    for (std::size_t i = 0; i < LoopbackServer::kMaxConnections; ++i) {
      int fd = connect_to(port);
      ASSERT_GE(fd, 0) << i;
      if (!sent.empty()) send_all(fd, sent);
      held.push_back(fd);
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(answers());
    EXPECT_TRUE(answers());
    ASSERT_TRUE(send_all(page, invoke_head(good_headers(), 0)));
    EXPECT_EQ(status_of(read_head(page, 1s)), 200) << "the page's kept-alive connection";
    std::size_t open = 0;
    for (int fd : held) {
      if (!read_head(fd, 0ms).ended) ++open;
    }
    EXPECT_LT(open, held.size());
    for (int fd : held) ::close(fd);
    ::close(page);
    std::this_thread::sleep_for(200ms);
  }
}

// When the process ran out of descriptors while connections kept coming, the
// server goes on accepting once they are free again, instead of never
// answering any page of the run again.
TEST_F(LoopbackServerTest, AcceptingGoesOnAfterTheProcessRanOutOfDescriptors) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  std::size_t open_now = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++open_now;
  }
  rlimit tight = before;
  tight.rlim_cur = open_now + 4;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Another process opens the connections: this one has only a few descriptors to accept them with.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit roomy = before;
    ::setrlimit(RLIMIT_NOFILE, &roomy);
    std::vector<int> fds;
    for (int i = 0; i < 32; ++i) fds.push_back(connect_to(port));
    ::usleep(500000);
    for (int fd : fds) ::close(fd);
    ::_exit(0);
  }
  int child_status = 0;
  ::waitpid(child, &child_status, 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  bool served = false;
  for (int i = 0; i < 3 && !served; ++i) served = answers();
  EXPECT_TRUE(served);
}

}  // namespace
}  // namespace zv::platform::headless
