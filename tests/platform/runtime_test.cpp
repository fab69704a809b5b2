// The runtime's two pools and the headless main-thread loop.
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/headless/task_loop.h"

namespace zv::platform {
namespace {

// Checks on which thread work runs, in what order, and what becomes of it at shutdown or
// cancellation. Runtime runs tasks and blocking work on threads of its own, while the task loop
// runs its callbacks on the thread that called run. Both loop tests stop the loop and join that
// thread before their final check of what the callbacks wrote.
TEST(Runtime, BlockingWorkRunsOffTheTaskThreadAndAnswersTheTask) {
  // With one thread each, a task waiting for work queued behind it on its own thread would never
  // finish.
  Runtime rt(1, 1);
  std::promise<std::pair<std::thread::id, std::thread::id>> ids;
  rt.spawn([&] {
    auto task = std::this_thread::get_id();
    auto worker = rt.run_blocking([] { return std::this_thread::get_id(); });
    ids.set_value({task, worker});
  });
  auto [task, worker] = ids.get_future().get();
  EXPECT_NE(task, worker);
  EXPECT_NE(task, std::this_thread::get_id());
}

TEST(Runtime, ShutdownFinishesQueuedWorkThenRefusesMore) {
  Runtime rt(2, 2);
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(rt.spawn([&] { done++; }));
  rt.shutdown();
  EXPECT_EQ(done, 20);
  EXPECT_FALSE(rt.spawn([&] { done++; }));
  EXPECT_EQ(rt.run_blocking([] { return 5; }), 5);  // runs on the caller then
}

TEST(TaskLoop, RunsPostedWorkInOrderAndTimersWhenDue) {
  headless::TaskLoop loop;
  std::vector<std::string> order;
  std::thread main([&] { loop.run(); });
  auto cancelled = loop.post_after(std::chrono::milliseconds(20), [&] { order.push_back("cancelled"); });
  loop.post_after(std::chrono::milliseconds(30), [&] { order.push_back("timer"); });
  loop.post([&] { order.push_back("a"); });
  loop.post([&] { order.push_back("b"); });
  loop.cancel_timer(cancelled);
  // 80 ms is past both due times, 20 and 30, so a cancelled timer that still ran would show up in
  // the order.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_TRUE(loop.call([&] { EXPECT_TRUE(loop.is_main_thread()); }));
  loop.stop();
  main.join();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "timer"}));
}

TEST(TaskLoop, ATimerCancelledWhileTheLoopWaitsForItNeitherRunsNorStallsTheLoop) {
  headless::TaskLoop loop;
  std::atomic<int> cancelled_ran{0};
  std::thread main([&] { loop.run(); });
  for (int i = 0; i < 50; ++i) {
    auto id = loop.post_after(std::chrono::seconds(30), [&] { cancelled_ran++; });
    ASSERT_TRUE(loop.call([] {}));  // the loop is back to waiting for that timer
    loop.cancel_timer(id);
    std::promise<void> woke;
    loop.post_after(std::chrono::milliseconds(1), [&] { woke.set_value(); });
    // The limit of 10 seconds is below the cancelled timer's 30, so a loop still sleeping towards
    // that one fails here.
    ASSERT_EQ(woke.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  loop.stop();
  main.join();
  EXPECT_EQ(cancelled_ran, 0);
}

}  // namespace
}  // namespace zv::platform
