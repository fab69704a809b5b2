// The cloud change feed against the loopback fake's WebSocket, and the watch
// loop's waits.
#include "services/cloud/cloud_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "services/cloud/fake_cloud.h"
#include "support/temp_dir.h"
#include "support/tls_front.h"

namespace zv::cloud {
namespace {

using namespace std::chrono_literals;

// Waits for `done` with a generous limit (the machine may be loaded).
template <class F>
bool eventually(F done) {
  // The steady clock keeps the limit even if the system time is changed meanwhile. The condition
  // is looked at before the deadline, so one that already holds returns without a sleep.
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
  // Atomic because the feed's callback counts on the connecting thread while the test's thread
  // reads it.
  std::atomic<int> changes{0};
  // cloud_change_socket returns only when the connection fails or ends, so it runs on a thread of
  // its own while the test drives the fake. The future then holds the reason, or nullopt when the
  // service closed. The token is captured by value because the parameter is gone once this
  // returns; the added "/" must not show in the requested path.
  std::future<std::optional<std::string>> connect(std::string token, FeedOptions times = {}) {
    return std::async(std::launch::async, [this, token, times] {
      return cloud_change_socket(
          cloud.url() + "/", token, [this] { ++changes; }, times);
    });
  }
};

TEST_F(CloudFeedTest, EveryTextNoticeOfAChangeEmitsOnceUntilTheServiceCloses) {
  auto result = connect("tok-1");
  ASSERT_TRUE(eventually([&] { return cloud.feed_sessions() == 1; }));
  // Of these five frames the first, fourth and fifth count: text frames holding the word in its
  // double quotes, whether or not the whole is valid JSON. The second lacks the quotes and the
  // third is binary.
  cloud.push_text(R"({"type":"changed","rev":"r2"})");
  cloud.push_text("changed without quotes");
  cloud.push_binary(R"({"type":"changed"})");
  cloud.push_text(R"(not json but "changed" all the same)");
  // 300 + 9 = 309 bytes is over the 125 that fit a frame's short length field, so this notice also
  // covers the 16-bit length.
  cloud.push_text(std::string(300, 'x') + R"("changed")");
  ASSERT_TRUE(eventually([&] { return changes == 3; }));
  cloud.close_feed();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::nullopt);
  // The wait above could pass early if a wrong frame had counted. Once the connect has returned,
  // every frame queued before the close was handled, so an extra count shows here.
  EXPECT_EQ(changes, 3);

  // The token went in the query the service reads, and in the header.
  const auto seen = cloud.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().line, "GET /ws?token=tok-1");
  EXPECT_EQ(seen.back().authorization, "Bearer tok-1");
}

TEST(CloudFeedAddress, ATokenWithQueryCharactersReachesTheServiceWhole) {
  const std::string token = "a b&c=d+e/f?g#h%";
  test::FakeCloud cloud{token};
  auto result = std::async(std::launch::async, [&] { return cloud_change_socket(cloud.url(), token, [] {}); });
  // The fake opens a session only when the raw query equals its own percent-encoding of the token,
  // so a character left bare or encoded differently would end in a 401 instead.
  ASSERT_TRUE(eventually([&] { return cloud.feed_sessions() == 1; })) << "the service took the token";
  cloud.close_feed();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::nullopt);
  EXPECT_EQ(cloud.seen().back().line, "GET /ws?token=a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%25");
}

TEST_F(CloudFeedTest, ARefusedTokenOrAClosedPortFailsTheConnect) {
  EXPECT_EQ(connect("wrong").get(), std::optional<std::string>("connect failed: HTTP 401"));
  // On the heap so that it can end in the middle of the test: its destructor closes the acceptor,
  // and the saved address then names a port nobody listens on.
  auto* gone = new test::FakeCloud("t");
  const std::string url = gone->url();
  delete gone;
  auto refused = cloud_change_socket(url, "t", [] {});
  ASSERT_TRUE(refused);
  // Only the prefix is compared, since the rest depends on the system's own error text.
  EXPECT_TRUE(refused->starts_with("connect failed: ")) << *refused;
  // A plain-http address elsewhere never gets the token.
  auto insecure = cloud_change_socket("http://cloud.example", "tok-1", [] {});
  ASSERT_TRUE(insecure);
  EXPECT_TRUE(insecure->starts_with("connect failed: ")) << *insecure;
}

TEST_F(CloudFeedTest, AQuietConnectionIsPingedAndEndsIdleWhenPingsGoUnanswered) {
  // Short times, so that several pings and the idle end come well within the test's limits.
  const FeedOptions quick{200ms, 5s};
  auto answered = connect("tok-1", quick);
  ASSERT_TRUE(eventually([&] { return cloud.pings() >= 3; }));  // each pong keeps it open
  // A wait of zero only asks whether the feed has ended; a timeout means it is still connected
  // after three answered pings.
  EXPECT_EQ(answered.wait_for(0s), std::future_status::timeout);
  cloud.push_text(R"("changed")");
  ASSERT_TRUE(eventually([&] { return changes == 1; }));
  cloud.close_feed();
  EXPECT_EQ(answered.get(), std::nullopt);

  cloud.answer_pings(false);
  EXPECT_EQ(connect("tok-1", quick).get(), std::optional<std::string>("idle"));
}

// Redirects of the handshake: followed up to three times, the token only to
// the service's own origin.
TEST_F(CloudFeedTest, ARedirectOnTheSameOriginIsFollowedWithTheToken) {
  const std::string port = std::to_string(cloud.port());
  // Three spellings of one origin: a path alone, the ws scheme, and http, which must count as the
  // same origin as ws.
  const std::string locations[] = {"/v2/ws?token=tok-1", "ws://127.0.0.1:" + port + "/v2/ws?token=tok-1",
                                   "http://127.0.0.1:" + port + "/v2/ws?token=tok-1"};
  int sessions = 0;
  for (const auto& location : locations) {
    // A canned answer is used up by one request, so it is set anew each round. The redirected
    // request finds none and opens the feed.
    cloud.can("GET /ws?token=tok-1", {307, "", location});
    auto result = connect("tok-1");
    // The fake's session count never goes down, so each round waits for one more than the rounds
    // before it. One notice per round keeps the changes equal to the sessions.
    ASSERT_TRUE(eventually([&] { return cloud.feed_sessions() == sessions + 1; })) << location;
    ++sessions;
    cloud.push_text(R"("changed")");
    ASSERT_TRUE(eventually([&] { return changes == sessions; })) << location;
    cloud.close_feed();
    EXPECT_EQ(result.get(), std::nullopt) << location;
    const auto seen = cloud.seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().line, "GET /v2/ws?token=tok-1") << location;
    EXPECT_EQ(seen.back().authorization, "Bearer tok-1") << location;
  }
}

TEST_F(CloudFeedTest, MoreThanThreeRedirectsAreRefused) {
  // Three hops end on the feed; a fourth is not followed.
  for (int hops : {3, 4}) {
    // With 3 hops the requests are /ws, /hop1, /hop2 and /ws again, whose canned answer is spent
    // by then, so the feed opens. With 4 they are /ws, /hop1, /hop2 and /hop3, and the redirect
    // from /hop3 is the one refused. Both make four requests.
    for (int i = 0; i < hops; ++i) {
      const std::string from = i == 0 ? "/ws?token=tok-1" : "/hop" + std::to_string(i);
      const std::string to = i + 1 == hops ? "/ws?token=tok-1" : "/hop" + std::to_string(i + 1);
      cloud.can("GET " + from, {302, "", to});
    }
    const auto before = cloud.seen().size();
    auto result = connect("tok-1");
    if (hops == 3) {
      ASSERT_TRUE(eventually([&] { return cloud.feed_sessions() == 1; }));
      cloud.close_feed();
      EXPECT_EQ(result.get(), std::nullopt);
      EXPECT_EQ(cloud.seen().size() - before, 4u);
    } else {
      EXPECT_EQ(result.get(), std::optional<std::string>("connect failed: too many redirects"));
      const auto seen = cloud.seen();
      EXPECT_EQ(seen.size() - before, 4u) << "the fourth redirect's target was never asked for";
      EXPECT_EQ(seen.back().line, "GET /hop3");
      // Still the one session from the round with three hops.
      EXPECT_EQ(cloud.feed_sessions(), 1);
    }
  }
}

TEST_F(CloudFeedTest, ARedirectToAnotherOriginNeverCarriesTheToken) {
  // This fake takes the same token, so its 401 can only mean that the token did not come in the
  // query.
  test::FakeCloud other{"tok-1"};
  struct Case {
    std::string location;
    // The fake that gets the redirected request. In the second case it is the first fake again,
    // reached under another host name.
    test::FakeCloud* reaches;
  } cases[] = {
      {other.url() + "/ws", &other},                                              // another port
      {"ws://localhost:" + std::to_string(cloud.port()) + "/elsewhere", &cloud},  // another host name
  };
  for (const auto& c : cases) {
    cloud.can("GET /ws?token=tok-1", {302, "", c.location});
    const auto before = c.reaches->seen().size();
    EXPECT_EQ(connect("tok-1").get(), std::optional<std::string>("connect failed: HTTP 401")) << c.location;
    const auto seen = c.reaches->seen();
    ASSERT_GT(seen.size(), before) << c.location;
    // The fake decides by the query alone, so a token leaked in the header would not change the
    // 401 and has to be looked for here.
    EXPECT_EQ(seen.back().authorization, "") << c.location;
    EXPECT_EQ(seen.back().line.find("tok-1"), std::string::npos) << c.location;
  }
  // A redirect to plain http elsewhere is not followed at all.
  cloud.can("GET /ws?token=tok-1", {302, "", "http://cloud.example/ws"});
  auto insecure = connect("tok-1").get();
  ASSERT_TRUE(insecure);
  EXPECT_TRUE(insecure->starts_with("connect failed: ")) << *insecure;
}

// wss: the feed trusts the system's authorities plus the one its options
// name; the fake sits behind a TLS front with certificates made here.
class CloudFeedTlsTest : public CloudFeedTest {
 protected:
  void SetUp() override {
    authority = test_support::make_test_authority(certs.path(), "test-ca");
    stranger = test_support::make_test_authority(certs.path(), "stranger-ca");
    ASSERT_TRUE(authority && stranger) << "openssl could not make the test authorities";
    // Only this authority is named to the feed; certificates signed by the stranger must fail
    // verification.
    options.ca_file = authority->cert;
  }
  // Gives null when the certificate or the front could not be made, so callers assert on it first.
  // The running number gives each certificate of a test its own name.
  std::unique_ptr<test_support::TlsFront> front(std::string_view alt_names, const test_support::TestCertificate& by) {
    auto cert = test_support::make_test_certificate(certs.path(), "server-" + std::to_string(++made), alt_names, &by);
    if (!cert) return nullptr;
    auto f = std::make_unique<test_support::TlsFront>(*cert, cloud.port());
    return f->why_not().empty() ? std::move(f) : nullptr;
  }
  test_support::TempDir certs{"feed-certs"};
  std::optional<test_support::TestCertificate> authority, stranger;
  FeedOptions options;
  int made = 0;
};

TEST_F(CloudFeedTlsTest, NoticesArriveOverWss) {
  auto tls = front("IP:127.0.0.1,DNS:localhost", *authority);
  ASSERT_TRUE(tls);
  // The certificate lists both the address and the name, and the feed must accept it under either.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    const int sessions = cloud.feed_sessions();
    auto result = std::async(std::launch::async, [&] {
      return cloud_change_socket(
          tls->url(host), "tok-1", [this] { ++changes; }, options);
    });
    ASSERT_TRUE(eventually([&] { return cloud.feed_sessions() == sessions + 1; })) << host;
    cloud.push_text(R"({"type":"changed"})");
    ASSERT_TRUE(eventually([&] { return changes == sessions + 1; })) << host;
    cloud.close_feed();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready) << host;
    EXPECT_EQ(result.get(), std::nullopt) << host;
    EXPECT_EQ(cloud.seen().back().line, "GET /ws?token=tok-1");
  }
}

TEST_F(CloudFeedTlsTest, ACertificateForAnotherNameOrFromAnUnknownAuthorityIsRefusedAndTheLoopBacksOff) {
  struct Case {
    const char* what;
    std::string alt_names;
    bool trusted_authority;
  } cases[] = {
      {"another host name", "DNS:cloud.example", true},
      {"an untrusted authority", "IP:127.0.0.1,DNS:localhost", false},
  };
  // The first certificate has a trusted signer but the wrong name, the second the right names but
  // an unknown signer, so each case fails for one reason only.
  for (const auto& c : cases) {
    auto tls = front(c.alt_names, c.trusted_authority ? *authority : *stranger);
    ASSERT_TRUE(tls) << c.what;
    std::vector<long> sleeps;
    std::vector<std::string> lines;
    int attempts = 0;
    CloudWatchHooks h;
    h.login = [&]() -> std::optional<std::pair<std::string, std::string>> {
      return std::pair<std::string, std::string>{tls->url(), "tok-1"};
    };
    h.connect = [&](const std::string& base, const std::string& token) {
      ++attempts;
      return cloud_change_socket(
          base, token, [this] { ++changes; }, options);
    };
    // Records the wait instead of sleeping, so the back-off is checked without taking its 43
    // seconds.
    h.sleep = [&](std::chrono::seconds s) { sleeps.push_back(static_cast<long>(s.count())); };
    h.log = [&](std::string_view line) { lines.emplace_back(line); };
    h.keep_going = [&] { return attempts < 3; };
    cloud_watch_loop(h);
    // Three attempts give three waits: the loop sleeps after the last failure too, before it asks
    // whether to go on.
    EXPECT_EQ(sleeps, (std::vector<long>{3, 10, 30})) << c.what;
    ASSERT_EQ(lines.size(), 3u) << c.what;
    for (const auto& line : lines) {
      EXPECT_TRUE(line.starts_with("cloud watch disconnected (connect failed: ")) << c.what << ": " << line;
      EXPECT_NE(line.find("certificate verify failed"), std::string::npos) << c.what << ": " << line;
    }
  }
  EXPECT_TRUE(cloud.seen().empty()) << "the token never passed a refused handshake";
  EXPECT_EQ(changes, 0);
}

TEST(CloudWatchLoop, WaitsTwoSecondsAfterAnEndAndBacksOffAfterFailures) {
  // One result per connect, in order; the loop is told to stop once all six are used.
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
  h.keep_going = [&] { return next < results.size(); };
  cloud_watch_loop(h);
  // 10 for the missing log-in, then 3, 10 and 30 for a, b and "idle". The failure c stays at 30,
  // the longest wait. The nullopt is a normal end: it waits 2 and resets the back-off, so d starts
  // at 3 again.
  EXPECT_EQ(sleeps, (std::vector<long>{10, 3, 10, 30, 30, 2, 3}));
  // Six connects but five lines: neither the normal end nor the missing log-in is logged, while
  // "idle" is, as a failure.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "cloud watch disconnected (connect failed: a), retry in 3s");
  EXPECT_EQ(lines[3], "cloud watch disconnected (read failed: c), retry in 30s");
  EXPECT_EQ(lines[4], "cloud watch disconnected (connect failed: d), retry in 3s");
  // One connect for each result, so none was tried while no log-in was found.
  EXPECT_EQ(tokens.size(), results.size());
}

}  // namespace
}  // namespace zv::cloud
