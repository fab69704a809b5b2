// A store's overlapping uploads against a small loopback server
// (support/holding_server.h), with the store's check of an answer reduced to
// its status: the outcomes are told oldest first whatever order the answers
// come back in, a slow upload does not hold back those after it, and the
// first refusal is told once, after the others under way ended.
#include "services/sync/remote/object_transfers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "services/sync/remote/remote_store.h"
#include "support/holding_server.h"

namespace zv::sync::remote {
namespace {

using namespace std::chrono_literals;
using test_support::HoldingServer;

class ObjectTransfersTest : public ::testing::Test {
 protected:
  ObjectTransfers transfers{5s, 60s, 0, [this](ObjectTransfers::Answer answer) -> core::Status {
                              if (!answer) return std::unexpected(core::AppError{"net", answer.error().text});
                              checked.push_back(answer->body);
                              if (answer->status != 200)
                                return std::unexpected(core::AppError{"refused", answer->body});
                              return {};
                            }};
  std::vector<std::string> checked;  // the answers' bodies, in the order checked

  net::HttpRequest put(const HoldingServer& server, const std::string& name) {
    return net::HttpRequest{"PUT", server.url(name), {}, std::string(3000, 'x'), kMaxReplyBytes, kMaxErrorBodyBytes};
  }
};

// One upload is answered only once the test lets it: the others go on past it
// (waiting for the oldest, the window would stay full behind it until the
// server gave up on it), and all are told well once it is answered.
TEST_F(ObjectTransfersTest, ASlowUploadDoesNotHoldBackTheOthers) {
  HoldingServer server(0);
  const int window = static_cast<int>(kTransferWindow);
  const int others = 3 * window;
  ASSERT_TRUE(transfers.queue_upload(put(server, "slow-0")));
  for (int i = 1; i <= others; ++i) ASSERT_TRUE(transfers.queue_upload(put(server, "n" + std::to_string(i))));
  EXPECT_FALSE(server.answered_slow());
  EXPECT_GE(server.requests(), others - window) << "sent while the slow one was under way";
  server.release_slow();
  ASSERT_TRUE(transfers.finish_uploads());
  EXPECT_EQ(server.requests(), others + 1);
  EXPECT_EQ(checked.size(), static_cast<std::size_t>(others + 1));
}

// Two refusals among the first window of uploads, answered once all are
// under way, the later one at once and the earlier one late (it is slow): the
// earlier one is told, once, after every upload under way ended, and no
// upload starts after it; the next ones go through. (How many start before
// the client reads the later refusal depends on which answers its
// connections deliver first, which a busy machine reorders.)
TEST_F(ObjectTransfersTest, TheFirstRefusalIsToldOnceAfterTheOthersUnderWay) {
  const int window = static_cast<int>(kTransferWindow);
  HoldingServer server(window);
  std::thread releaser([&] {
    std::this_thread::sleep_for(300ms);
    server.release_slow();
  });
  core::Status told;
  for (int i = 0; i < 4 * window && told; ++i) {
    const std::string name = i == 1 ? "slow-409-first" : i == 3 ? "409-second" : "n" + std::to_string(i);
    told = transfers.queue_upload(put(server, name));
  }
  if (told) told = transfers.finish_uploads();
  const int under_way_when_told = server.under_way();
  const int sent_when_told = server.requests();
  releaser.join();
  ASSERT_FALSE(told);
  EXPECT_EQ(told.error().code, "refused");
  EXPECT_EQ(told.error().message, "slow-409-first") << "the oldest refusal, not the first answered";
  EXPECT_EQ(under_way_when_told, 0) << "each upload sent ended before the telling";
  EXPECT_TRUE(transfers.finish_uploads()) << "told once";
  EXPECT_EQ(server.requests(), sent_when_told) << "no upload starts once the refusal is told";

  ASSERT_TRUE(transfers.queue_upload(put(server, "after")));
  EXPECT_TRUE(transfers.finish_uploads());
  EXPECT_EQ(checked.back(), "after");
}

// With repeats (the WebDAV store's), an upload the server dropped goes out
// again and keeps its place in the order: the older one dropped twice is
// told, not the newer one's refusal that came back meanwhile; one dropped
// once goes through.
TEST(ObjectTransfersRepeating, ADroppedUploadKeepsItsPlaceBeforeALaterRefusal) {
  for (const bool twice : {true, false}) {
    SCOPED_TRACE(twice ? "dropped twice" : "dropped once");
    HoldingServer server(2);
    ObjectTransfers transfers{5s,
                              60s,
                              0,
                              [](ObjectTransfers::Answer answer) -> core::Status {
                                if (!answer) return std::unexpected(core::AppError{"net", answer.error().text});
                                if (answer->status != 200)
                                  return std::unexpected(core::AppError{"refused", answer->body});
                                return {};
                              },
                              {},
                              true};
    auto put = [&](const std::string& name) {
      return net::HttpRequest{"PUT", server.url(name), {}, "x", kMaxReplyBytes, kMaxErrorBodyBytes};
    };
    core::Status told = transfers.queue_upload(put(twice ? "close-a" : "once-close-a"));
    if (told) told = transfers.queue_upload(put("409-b"));
    if (told) told = transfers.finish_uploads();
    ASSERT_FALSE(told);
    EXPECT_EQ(told.error().code, twice ? "net" : "refused");
    EXPECT_GE(server.requests(), 3) << "the dropped one went out again";
  }
}

}  // namespace
}  // namespace zv::sync::remote
