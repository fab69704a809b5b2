// The headless backend's window records: every call logged, geometry kept,
// window events delivered on the main thread, close requests preventable.
#include "platform/headless/backend.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::platform::headless {
namespace {

// Drives HeadlessBackend through its AppHandle, mostly from the test thread while the loop runs on
// another one. In the fixture tests, each window event passes from the loop thread through
// describe into Seen, whose mutex covers both threads; a test makes its calls, drains the loop and
// then compares the collected lines as one exact, ordered list. The HeadlessLoop tests build their
// own backends, because they look at what run returns, at signals, or at a backend constructed
// with true, which announces window addresses in a file.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  // Returns a copy and leaves the list as it is, so a second call in the same test would give the
  // earlier events again.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// Turns an event into the one line the tests compare. The scale is printed in its shortest form,
// so 3.0 reads "scale 3". The switch has no default; a kind without a case comes out as "?".
std::string describe(const Window& w, const WindowEvent& e) {
  switch (e.kind) {
    case WindowEventKind::close_requested:
      return w.label() + " close_requested";
    case WindowEventKind::destroyed:
      return w.label() + " destroyed";
    case WindowEventKind::focused:
      return w.label() + (e.focused ? " focused" : " unfocused");
    case WindowEventKind::moved:
      return fmt::format("{} moved {},{}", w.label(), e.position.x, e.position.y);
    case WindowEventKind::resized:
      return fmt::format("{} resized {}x{}", w.label(), e.size.width, e.size.height);
    case WindowEventKind::scale_changed:
      return fmt::format("{} scale {} {}x{}", w.label(), e.scale_factor, e.size.width, e.size.height);
  }
  return "?";
}

// A backend whose loop runs on its own thread, as the main thread.
class HeadlessFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    BackendOptions o;
    o.identifier = "test";
    o.on_window_event = [this](Window& w, const WindowEvent& e) {
      seen.add(describe(w, e));
      // Only the window labelled "keep" refuses to close, so one test can watch both outcomes
      // through the same callback.
      if (e.kind == WindowEventKind::close_requested && w.label() == "keep") e.prevent_close();
    };
    backend = std::make_unique<HeadlessBackend>(std::move(o), false);
    std::promise<void> started;
    auto ready = started.get_future();
    // The setup callback fulfils the promise from inside run, so a test body starts only once the
    // loop thread has got that far. If run ended before calling setup, the wait below would never
    // return.
    loop = std::thread([this, &started] {
      backend->run([&started](AppHandle&) -> core::Status {
        started.set_value();
        return {};
      });
    });
    ready.wait();
  }
  // The loop has to be told to exit before the join, or the join would wait forever. After the
  // join no callback can still be writing to seen when the members are destroyed.
  void TearDown() override {
    backend->app().exit(0);
    loop.join();
  }
  AppHandle& app() { return backend->app(); }
  // Waits until everything posted so far has run on the main thread.
  void drain() {
    // Each call returns once its empty job has run on the main thread, after the jobs queued
    // before it. One round is not enough when such a job posts another, as a close request that
    // leads to a destroyed event may; the later rounds catch those.
    for (int i = 0; i < 3; ++i) app().main_thread().call([] {});
  }
  std::shared_ptr<Window> make(std::string label, double w = 300, double h = 200) {
    WindowSpec spec;
    spec.label = std::move(label);
    spec.width = w;
    spec.height = h;
    spec.visible = false;
    auto r = app().windows().create(spec);
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // one. On failure the caller gets a null pointer.
    EXPECT_TRUE(r.has_value());
    return r ? *r : nullptr;
  }

  Seen seen;
  std::unique_ptr<HeadlessBackend> backend;
  std::thread loop;
};

TEST_F(HeadlessFixture, RecordsEveryCallAndKeepsGeometry) {
  auto w = make("tile-1");
  ASSERT_TRUE(w->set_size({400, 300}));
  ASSERT_TRUE(w->set_position({-5, 10}));
  ASSERT_TRUE(w->set_always_on_top(true));
  ASSERT_TRUE(w->start_resize_dragging(ResizeDirection::south_east));
  ASSERT_TRUE(w->show());
  auto rec = backend->record("tile-1");
  ASSERT_TRUE(rec);
  // The log holds the calls in order with their arguments as text, starting with the creation
  // itself.
  EXPECT_EQ(rec->calls,
            (std::vector<std::string>{"create", "set_size 400x300", "set_position -5,10", "set_always_on_top true",
                                      "start_resize_dragging SouthEast", "show"}));
  EXPECT_EQ(*w->inner_size(), (PhysicalSize{400, 300}));
  EXPECT_EQ(*w->outer_position(), (PhysicalPosition{-5, 10}));
  EXPECT_TRUE(*w->is_visible());
  EXPECT_TRUE(*w->is_always_on_top());
  drain();
  // Of all the calls above only the resize and the move give an event; creating, showing and
  // setting always-on-top give none.
  EXPECT_EQ(seen.take(), (std::vector<std::string>{"tile-1 resized 400x300", "tile-1 moved -5,10"}));
}

TEST_F(HeadlessFixture, LogicalSizesFollowTheMonitorScale) {
  Monitor m;
  m.name = "hi-dpi";
  m.size = {3840, 2160};
  m.work_size = {3840, 2100};
  m.scale_factor = 1.5;
  // The monitor has to be in place before the window is made, because the window takes its scale
  // of 1.5 from it: 261x100 logical becomes 391.5x150 physical.
  backend->set_monitors({m});
  auto w = make("notepad-a", 261, 100);
  EXPECT_EQ(*w->inner_size(), (PhysicalSize{392, 150}));  // 391.5 rounds away from zero
  EXPECT_EQ(*w->scale_factor(), 1.5);
  backend->set_scale_factor("notepad-a", 3.0);
  // The new size comes from the rounded physical one, not from the logical one: 392 * 3.0 / 1.5 =
  // 784, whereas 261 * 3 would give 783.
  EXPECT_EQ(*w->inner_size(), (PhysicalSize{784, 300}));
  auto primary = app().windows().primary_monitor();
  ASSERT_TRUE(primary && *primary);
  EXPECT_EQ((*primary)->name, "hi-dpi");
  // A point outside the 3840x2160 monitor is no error: the call succeeds and holds no monitor.
  EXPECT_EQ(*app().windows().monitor_from_point(5000, 5000), std::nullopt);
  drain();
  EXPECT_EQ(seen.take(), (std::vector<std::string>{"notepad-a scale 3 784x300"}));
}

TEST_F(HeadlessFixture, CloseCanBePreventedAndDestroyEndsTheHandle) {
  auto keep = make("keep");
  auto gone = make("gone");
  ASSERT_TRUE(keep->close());
  ASSERT_TRUE(gone->close());
  drain();
  EXPECT_TRUE(backend->record("keep").has_value());
  EXPECT_FALSE(backend->record("gone").has_value());
  EXPECT_EQ(app().windows().get("gone"), nullptr);
  // The shared pointer outlives the window, so the handle can still be called; it answers with an
  // error.
  auto after = gone->show();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().code, core::kFrameworkErrorCode);
  EXPECT_EQ(after.error().message, "window not found");
  ASSERT_TRUE(keep->destroy());
  drain();
  // The last line shows that destroy does not ask first: "keep" goes without a second
  // close_requested, and its prevent_close has no say.
  EXPECT_EQ(seen.take(), (std::vector<std::string>{"keep close_requested", "gone close_requested", "gone destroyed",
                                                   "keep destroyed"}));
  EXPECT_TRUE(app().windows().labels().empty());
}

TEST_F(HeadlessFixture, FocusMovesBetweenWindowsAndLabelsAreUnique) {
  auto a = make("a");
  auto b = make("b");
  ASSERT_TRUE(a->set_focus());
  ASSERT_TRUE(b->set_focus());
  EXPECT_FALSE(*a->is_focused());
  EXPECT_TRUE(*b->is_focused());
  drain();
  // Focusing b first takes the focus from a, so the unfocused event of a comes before the focused
  // event of b.
  EXPECT_EQ(seen.take(), (std::vector<std::string>{"a focused", "a unfocused", "b focused"}));
  WindowSpec again;
  again.label = "a";
  auto dup = app().windows().create(again);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "a window with label `a` already exists");
  // The refused duplicate leaves the list of windows as it was.
  EXPECT_EQ(app().windows().labels(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(HeadlessFixture, EventsAndShellCallsAreRecorded) {
  app().emit_all("notes-changed", json::Value());
  app().emit_to("main", "open-note", json::Value("n1"));
  auto emitted = backend->emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].target, "");
  EXPECT_EQ(emitted[1].target, "main");
  EXPECT_EQ(emitted[1].payload, json::Value("n1"));
  ASSERT_TRUE(app().clipboard().write_text("copied"));
  EXPECT_EQ(*app().clipboard().read_text(), std::optional<std::string>("copied"));
  ASSERT_TRUE(app().opener().open_url("https://example.com"));
  // The answer has to be set before the dialog is opened, since nobody is there to choose a file.
  backend->set_open_dialog_answer(std::vector<std::string>{"/tmp/x.md"});
  std::promise<std::optional<std::vector<std::string>>> chosen;
  // The result comes through a callback, so the promise makes the test wait for it. A failed
  // dialog would show up as nullopt and fail the comparison below.
  app().dialogs().open({}, [&](auto r) { chosen.set_value(r ? *r : std::nullopt); });
  EXPECT_EQ(chosen.get_future().get(), (std::optional<std::vector<std::string>>{{"/tmp/x.md"}}));
  EXPECT_EQ(backend->shell_calls(), (std::vector<std::string>{"open_url https://example.com", "dialog.open "}));
}

TEST(HeadlessLoop, CallAfterTheLoopEndedDoesNotRun) {
  HeadlessBackend backend(BackendOptions{}, false);
  std::thread t([&] { backend.run({}); });
  bool ran = false;
  // The loop may not have started yet when this is called. The call waits for its job, so ran can
  // be read right after it without a lock.
  EXPECT_TRUE(backend.app().main_thread().call([&] { ran = true; }));
  EXPECT_TRUE(ran);
  backend.app().exit(7);
  t.join();
  bool late = false;
  // With the loop gone, call reports false at once instead of waiting for a job that nobody will
  // run.
  EXPECT_FALSE(backend.app().main_thread().call([&] { late = true; }));
  EXPECT_FALSE(late);
}

TEST(HeadlessLoop, SetupFailureEndsTheRunWith101) {
  HeadlessBackend backend(BackendOptions{}, false);
  int status = backend.run(
      [](AppHandle&) -> core::Status { return std::unexpected(core::new_app_error("desktop", "no tray")); });
  // No exit is called here: the error from setup alone ends run and decides its status.
  EXPECT_EQ(status, 101);
}

// While the loop runs, an end signal asks the application on the main thread
// instead of killing the process, every time it comes; without anyone to ask,
// the loop ends with 0. The second signal is sent once the first was asked:
// one still pending when the same signal comes again is merged with it by the
// system (another thread of the process may be the one that takes it).
TEST(HeadlessLoop, EndSignalsReachTheApplicationOnTheMainThread) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    std::atomic<int> asked{0};
    BackendOptions o;
    o.on_end_request = [&asked, sig](AppHandle& app, EndRequest why) {
      EXPECT_TRUE(app.main_thread().is_main_thread());
      EXPECT_EQ(why, EndRequest::signal);
      // The first signal is sent from setup and brings asked to 1; the handler then sends the
      // second, which brings it to 2 and exits with 9. A signal caught only once would leave the
      // loop running.
      if (++asked == 1)
        ::kill(::getpid(), sig);
      else
        app.exit(9);
    };
    HeadlessBackend backend(std::move(o), false);
    int status = backend.run([sig](AppHandle&) -> core::Status {
      ::kill(::getpid(), sig);
      return {};
    });
    EXPECT_EQ(status, 9) << sig;
    EXPECT_EQ(asked.load(), 2) << sig;
  }
  HeadlessBackend plain(BackendOptions{}, false);
  // A signal that was not caught would kill the whole test process here, not just fail this check.
  EXPECT_EQ(plain.run([](AppHandle&) -> core::Status {
    ::kill(::getpid(), SIGTERM);
    return {};
  }),
            0);
}

// The announced address of a window hands out the run's secret to whoever
// opens it, so the file it is appended to is readable by its owner alone.
TEST(HeadlessLoop, TheAnnouncedAddressesAreKeptFromOtherUsers) {
  test_support::TempDir dir("urls");
  const std::filesystem::path urls = dir.path() / "windows.jsonl";
  test_support::ScopedEnv env;
  // Set before the backend is constructed, so the path is there whether the constructor or run
  // reads it.
  env.set("ZINDLE_VELLIX_HEADLESS_URLS", urls.string());
  HeadlessBackend backend(BackendOptions{}, true);
  int status = backend.run([](AppHandle& app) -> core::Status {
    WindowSpec spec;
    spec.label = "main";
    spec.visible = false;
    if (auto made = app.windows().create(spec); !made) return std::unexpected(made.error());
    // Exiting from within setup is enough to end the run, by which time the address of the window
    // has been written.
    app.exit(0);
    return {};
  });
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(std::filesystem::exists(urls));
  EXPECT_NE(test_support::read_text(urls).find("/__zv/window/"), std::string::npos);
  const auto perms = std::filesystem::status(urls).permissions();
  // Masks out the owner's bits, so only access by the group or by others fails the check.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

// A served run sends its events to the pages and keeps none of them: a long run,
// or a page broadcasting large settings, does not grow the host by every event.
TEST(HeadlessLoop, AServedRunKeepsNoCopyOfTheEventsItSends) {
  test_support::TempDir dir("served-events");
  test_support::ScopedEnv env;
  env.set("ZINDLE_VELLIX_HEADLESS_URLS", (dir.path() / "windows.jsonl").string());
  HeadlessBackend backend(BackendOptions{}, true);
  std::size_t grown = 0;
  int status = backend.run([&](AppHandle& app) -> core::Status {
    WindowSpec spec;
    spec.label = "main";
    spec.visible = false;
    if (auto made = app.windows().create(spec); !made) return std::unexpected(made.error());
    // Built before the first measurement, so the payload's own 1 MiB is not counted as growth.
    const json::Value payload(std::string(1u << 20, 's'));
    auto in_use = [] {
      const struct mallinfo2 m = ::mallinfo2();
      // Large blocks may be mapped on their own outside the heap, so both figures are needed to
      // see copies of 1 MiB.
      return m.uordblks + m.hblkhd;
    };
    const std::size_t before = in_use();
    for (int i = 0; i < 32; ++i) app.emit_all("config-changed", payload);
    const std::size_t after = in_use();
    // The sizes are unsigned: a plain subtraction would wrap to a huge number if memory had
    // shrunk.
    grown = after > before ? after - before : 0;
    app.exit(0);
    return {};
  });
  EXPECT_EQ(status, 0);
  // Keeping every event would take about 32 MiB; the limit of 8 MiB leaves room for unrelated
  // allocations.
  EXPECT_LT(grown, 8u << 20) << "32 events of 1 MiB were sent";
}

}  // namespace
}  // namespace zv::platform::headless
