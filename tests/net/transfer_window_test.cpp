// The transfer window against a small loopback HTTP server that holds the
// first answers back until as many requests are under way as the test waits
// for (support/holding_server.h): so a window that ran its transfers one
// after another would never see them answered.
#include "net/transfer_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/holding_server.h"
#include "support/loopback_listener.h"

namespace zv::net {
namespace {

using namespace std::chrono_literals;

using test_support::HoldingServer;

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

// A widened window (here 2 wide, widened to 4 within 64 KiB) starts
// transfers past its width only while the bytes the held ones may take, each
// its body and its answer's cap (here 1 KiB), stay within the budget; the
// requests still start in order, and a body past the budget counts as the
// whole budget. The server answers once the expected number is under way,
// a moment later: one more under way, or one fewer, fails the test.
TEST(TransferWindow, AWidenedWindowHoldsMoreOnlyWhileTheirBytesFit) {
  struct Case {
    const char* what;
    WindowWidening widening;
    std::vector<std::size_t> body_kib;
    int held;
  };
  const WindowWidening wide{4, 64 << 10};
  const std::vector<Case> cases = {
      {"small bodies, up to the most", wide, {1, 1, 1, 1, 1, 1, 1}, 4},
      {"small bodies, not widened", {}, {1, 1, 1, 1}, 2},
      {"big bodies, the width only", wide, {30, 30, 30}, 2},
      {"past the width while they fit (63 KiB)", wide, {20, 20, 20, 1}, 3},
      {"one that does not fit holds back the later small ones", wide, {30, 30, 40, 1, 1}, 2},
      {"bodies past the budget, the width only", wide, {100, 100, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HoldingServer server(c.held, 100ms);
    TransferWindow window(5s, 60s, 0, 2, c.widening);
    std::vector<TransferWindow::Ticket> tickets;
    for (std::size_t i = 0; i < c.body_kib.size(); ++i) {
      tickets.push_back(window.add(HttpRequest{
          "PUT", server.url("n" + std::to_string(i)), {}, std::string(c.body_kib[i] << 10, 'x'), 1024, 1024}));
    }
    for (std::size_t i = 0; i < tickets.size(); ++i) {
      auto answer = window.wait(tickets[i]);
      ASSERT_TRUE(answer) << i << ": " << answer.error().text;
      EXPECT_EQ(answer->body, "n" + std::to_string(i));
    }
    EXPECT_EQ(server.most_at_once(), c.held);
    EXPECT_EQ(server.requests(), static_cast<int>(tickets.size()));
  }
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

// A server at its most connections closes them before answering. A window
// that may repeat sends such a transfer once more, and from then on holds
// half as many as at the drop; a second drop is the transfer's answer. (The
// servers are fresh, so that libcurl has no kept-alive connection of theirs
// to try again on by itself.)
TEST(TransferWindow, ADroppedTransferGoesOutOnceMoreThroughANarrowerWindow) {
  TransferWindow window(5s, 60s, 0, 8, {16, 1 << 20}, true);
  HoldingServer full(16);  // the drop comes once 16 are under way
  std::vector<TransferWindow::Ticket> tickets;
  for (int i = 0; i < 16; ++i) {
    const std::string name = i == 5 ? "once-close-5" : "n" + std::to_string(i);
    tickets.push_back(window.add(HttpRequest{"PUT", full.url(name), {}, std::string(100, 'x'), 1024, 1024}));
  }
  auto again = window.wait(tickets[5]);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->body, "once-close-5");
  for (std::size_t i = 0; i < tickets.size(); ++i) {
    if (i != 5) {
      EXPECT_TRUE(window.wait(tickets[i]));
    }
  }
  EXPECT_EQ(full.requests(), 17);

  HoldingServer after(0);
  std::thread releaser([&] {
    std::this_thread::sleep_for(300ms);
    after.release_slow();
  });
  tickets.clear();
  for (int i = 0; i < 12; ++i)
    tickets.push_back(window.add(HttpRequest{"GET", after.url("slow-" + std::to_string(i))}));
  for (TransferWindow::Ticket t : tickets) EXPECT_TRUE(window.wait(t));
  releaser.join();
  EXPECT_EQ(after.most_at_once(), 8) << "half the 16 held at the drop";

  HoldingServer closing(0);
  EXPECT_FALSE(window.wait(window.add(HttpRequest{"GET", closing.url("close-b")})));
  EXPECT_EQ(closing.requests(), 2) << "sent once more, not a third time";

  HoldingServer plain(0);
  TransferWindow once(5s, 60s, 0, 8);
  EXPECT_FALSE(once.wait(once.add(HttpRequest{"GET", plain.url("once-close-c")}))) << "only a window that may repeat";
  EXPECT_EQ(plain.requests(), 1);
}

}  // namespace
}  // namespace zv::net
