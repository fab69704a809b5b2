// The cloud change feed against the loopback fake's WebSocket, and the watch
// loop's waits.
#include "services/sync/cloud_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "services/sync/fake_cloud.h"

namespace zv::sync {
namespace {

using namespace std::chrono_literals;

// Waits for `done` with a generous limit (the machine may be loaded).
template <class F>
bool eventually(F done) {
  // The condition is tested before the clock, so one that already holds returns without a sleep. A
  // timeout returns false instead of failing the test, which is why callers wrap this in
  // ASSERT_TRUE.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(CloudSocketUrl, FollowsTheServicesScheme) {
  struct Case {
    std::string base, expected;
  } cases[] = {
      {"  https://cloud.example:8443/base// ", "wss://cloud.example:8443/base/ws"},
      {"http://127.0.0.1:9", "ws://127.0.0.1:9/ws"},
      {"cloud.example", "ws://cloud.example/ws"},
      {"HTTPS://cloud.example", "ws://HTTPS://cloud.example/ws"},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud_socket_url(c.base), c.expected) << c.base;
}

class CloudFeedTest : public ::testing::Test {
 protected:
  test::FakeCloud cloud{"tok-1"};
  std::atomic<int> changes{0};
  // The socket call blocks until the connection ends, so it runs on its own thread. The future's
  // destructor waits for that thread, so a test has to get the feed ended before it leaves.
  std::future<std::optional<std::string>> connect(std::string token, FeedTimes times = {}) {
    return std::async(std::launch::async, [this, token, times] {
      return cloud_change_socket(
          cloud.url() + "/", token, [this] { ++changes; }, times);
    });
  }
};

TEST_F(CloudFeedTest, EveryTextNoticeOfAChangeEmitsOnceUntilTheServiceCloses) {
  auto result = connect("tok-1");
  ASSERT_TRUE(eventually([&] { return cloud.feed_sessions() == 1; }));
  cloud.push_text(R"({"type":"changed","rev":"r2"})");
  cloud.push_text("changed without quotes");
  cloud.push_binary(R"({"type":"changed"})");
  cloud.push_text(R"(not json but "changed" all the same)");
  // The quoted word is what counts, wherever it stands in a text message: the first, the fourth
  // and this one make 3, while the unquoted text and the binary message add nothing. At 309 bytes
  // this one is also past the 125 that a WebSocket frame's short length form can hold.
  cloud.push_text(std::string(300, 'x') + R"("changed")");
  ASSERT_TRUE(eventually([&] { return changes == 3; }));
  cloud.close_feed();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::nullopt);
  EXPECT_EQ(changes, 3);

  // The token went in the query the service reads, and in the header.
  const auto seen = cloud.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().line, "GET /ws?token=tok-1");
  EXPECT_EQ(seen.back().authorization, "Bearer tok-1");
}

TEST(CloudFeedAddress, ATokenWithQueryCharactersReachesTheServiceWhole) {
  // The space must become %20 and the plus %2B, since a bare "+" in a query is often read as a
  // space; a raw "&" or "#" would cut the token short.
  const std::string token = "a b&c=d+e/f?g#h%";
  test::FakeCloud cloud{token};
  auto result = std::async(std::launch::async, [&] { return cloud_change_socket(cloud.url(), token, [] {}); });
  ASSERT_TRUE(eventually([&] { return cloud.feed_sessions() == 1; })) << "the service took the token";
  cloud.close_feed();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::nullopt);
  EXPECT_EQ(cloud.seen().back().line, "GET /ws?token=a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%25");
}

TEST_F(CloudFeedTest, ARefusedTokenOrAClosedPortFailsTheConnect) {
  EXPECT_EQ(connect("wrong").get(), std::optional<std::string>("connect failed: HTTP 401"));
  // Starting and deleting a fake yields a port that was just in use and now has no listener.
  auto* gone = new test::FakeCloud("t");
  const std::string url = gone->url();
  delete gone;
  auto refused = cloud_change_socket(url, "t", [] {});
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->starts_with("connect failed: ")) << *refused;
  // A plain-http address elsewhere never gets the token.
  auto insecure = cloud_change_socket("http://cloud.example", "tok-1", [] {});
  ASSERT_TRUE(insecure);
  EXPECT_TRUE(insecure->starts_with("connect failed: ")) << *insecure;
}

TEST_F(CloudFeedTest, AQuietConnectionIsPingedAndEndsIdleWhenPingsGoUnanswered) {
  const FeedTimes quick{200ms, 5s};
  auto answered = connect("tok-1", quick);
  ASSERT_TRUE(eventually([&] { return cloud.pings() >= 3; }));  // each pong keeps it open
  EXPECT_EQ(answered.wait_for(0s), std::future_status::timeout);
  cloud.push_text(R"("changed")");
  ASSERT_TRUE(eventually([&] { return changes == 1; }));
  cloud.close_feed();
  EXPECT_EQ(answered.get(), std::nullopt);

  // Changed after the first connection has ended, so it affects just the second one.
  cloud.answer_pings(false);
  EXPECT_EQ(connect("tok-1", quick).get(), std::optional<std::string>("idle"));
}

TEST(CloudWatchLoop, WaitsTwoSecondsAfterAnEndAndBacksOffAfterFailures) {
  std::vector<std::optional<std::string>> results = {"connect failed: a", "connect failed: b", "idle",
                                                     "read failed: c",    std::nullopt,        "connect failed: d"};
  std::size_t next = 0;
  bool logged_in = false;
  std::vector<long> sleeps;
  std::vector<std::string> lines;
  std::vector<std::string> tokens;
  CloudWatchHooks h;
  h.login = [&]() -> std::optional<std::pair<std::string, std::string>> {
    if (!logged_in) {
      logged_in = true;  // the first look finds no log-in
      return std::nullopt;
    }
    return std::pair<std::string, std::string>{"https://c.example", "tok"};
  };
  h.connect = [&](const std::string&, const std::string& token) {
    tokens.push_back(token);
    return results[next++];
  };
  h.sleep = [&](std::chrono::seconds s) { sleeps.push_back(static_cast<long>(s.count())); };
  h.log = [&](std::string_view line) { lines.emplace_back(line); };
  // Ends the loop once the results are used up, so connect does not index past them; the wait
  // after the last result still takes place.
  h.keep_going = [&] { return next < results.size(); };
  cloud_watch_loop(h);
  // The first 10 is the wait with no log-in. Failures then wait 3, 10 and 30 and stay at 30,
  // "idle" among them; the clean end (nullopt) waits 2 and resets the steps, so the last failure
  // waits 3 again.
  EXPECT_EQ(sleeps, (std::vector<long>{10, 3, 10, 30, 30, 2, 3}));
  // Six results give five lines: neither the clean end nor the missing log-in is logged.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "cloud watch disconnected (connect failed: a), retry in 3s");
  EXPECT_EQ(lines[3], "cloud watch disconnected (read failed: c), retry in 30s");
  EXPECT_EQ(lines[4], "cloud watch disconnected (connect failed: d), retry in 3s");
  EXPECT_EQ(tokens.size(), results.size());
}

}  // namespace
}  // namespace zv::sync
