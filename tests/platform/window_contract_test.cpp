// One contract for both backends: what platform/window.h and
// platform/main_thread.h promise, run on the headless backend and on GTK
// under the private X session, so the backend the page tests rely on stays
// faithful to the desktop one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "platform/backend.h"
#include "platform/headless/backend.h"
#include "platform/x_session.h"
#include "support/loop_driver.h"

namespace zv::platform {
namespace {

using namespace std::chrono_literals;

// What a factory must offer: unavailable() gives an empty string when the backend can run here and
// otherwise the reason, which SetUp turns into a skip; make() builds the backend or returns null.
struct HeadlessBackendFactory {
  static std::string unavailable() { return {}; }
  static std::unique_ptr<Backend> make(BackendOptions o) {
    return std::make_unique<headless::HeadlessBackend>(std::move(o), false);
  }
};

struct GtkBackendFactory {
  static std::string unavailable() {
#if defined(ZV_HAVE_GTK)
    // The first get() starts the session and sets DISPLAY. SetUp calls this before the test body,
    // so the display is known by the time make() initialises GTK.
    auto& x = test::XSession::get();
    return x.ok() ? std::string() : "no X server: " + x.why_not();
#else
    return "built without GTK";
#endif
  }
  static std::unique_ptr<Backend> make(BackendOptions o) {
    auto b = create_gtk_backend(std::move(o));
    // The error is dropped here; a null pointer makes run() fail at its check of the backend.
    return b ? std::move(*b) : nullptr;
  }
};

// Polls every 10 ms on the calling thread until `done` holds or the timeout passes. The last call
// after the deadline gives a condition that became true during the final sleep its chance, and
// means `done` runs at least once even with a zero timeout.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = 5000ms) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

template <class Factory>
class WindowContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = Factory::unavailable(); !why.empty()) GTEST_SKIP() << why;
  }

  // Shared between the event handler, which writes, and the driver's thread, which reads while the
  // loop still runs. The mutex guards `events`; `off_main` is set outside it and is atomic for
  // that reason.
  struct Seen {
    std::mutex mutex;
    std::vector<std::pair<std::string, WindowEventKind>> events;
    std::atomic<bool> off_main{false};
    bool has(const std::string& label, WindowEventKind kind) {
      std::lock_guard lock(mutex);
      for (const auto& e : events) {
        if (e.first == label && e.second == kind) return true;
      }
      return false;
    }
  };

  // Runs `driver` on a thread of its own while the backend's loop runs.
  void run(const std::function<void(AppHandle&)>& driver) {
    BackendOptions o;
    o.identifier = "com.corvanta.contract";
    // Null until the setup callback below fills it in, so an event delivered earlier is recorded
    // without the thread check. The handler holds a reference to this variable, so it is declared
    // before the backend and outlives it.
    AppHandle* running = nullptr;
    o.on_window_event = [this, &running](Window& w, const WindowEvent& e) {
      if (running && !running->main_thread().is_main_thread()) seen.off_main = true;
      {
        std::lock_guard lock(seen.mutex);
        seen.events.emplace_back(w.label(), e.kind);
      }
      // Only the label "keep" refuses to close; a window with any other label goes on to be
      // destroyed.
      if (e.kind == WindowEventKind::close_requested && w.label() == "keep") e.prevent_close();
    };
    auto backend = Factory::make(std::move(o));
    ASSERT_TRUE(backend);
    test_support::run_with_driver(
        *backend, [&](AppHandle& app) { running = &app; }, driver, 30s);
    EXPECT_FALSE(seen.off_main) << "a window event was delivered off the main thread";
  }

  static WindowSpec spec(std::string label) {
    WindowSpec s;
    s.label = std::move(label);
    s.url = "index.html";
    s.title = "contract";
    s.width = 320;
    s.height = 240;
    s.visible = false;
    s.decorations = false;
    return s;
  }

  Seen seen;
};

using Backends = ::testing::Types<HeadlessBackendFactory, GtkBackendFactory>;
// Gives the typed tests readable names, such as WindowContract/Headless instead of
// WindowContract/0.
class BackendNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, HeadlessBackendFactory> ? "Headless" : "Gtk";
  }
};
TYPED_TEST_SUITE(WindowContract, Backends, BackendNames);

TYPED_TEST(WindowContract, LabelsAreUniqueAndHandlesOutliveTheirWindow) {
  this->run([](AppHandle& app) {
    auto a = app.windows().create(TestFixture::spec("a"));
    // A failed ASSERT inside a driver returns from the lambda only, not from run(), so the checks
    // after the loop in run() still take place.
    ASSERT_TRUE(a);
    EXPECT_FALSE(app.windows().create(TestFixture::spec("a")));
    EXPECT_FALSE(app.windows().create(TestFixture::spec("")));
    EXPECT_EQ(app.windows().get("a")->label(), "a");
    EXPECT_EQ(app.windows().labels(), (std::vector<std::string>{"a"}));
    ASSERT_TRUE((*a)->destroy());
    // The window may leave the list some time after destroy() returns, hence the polling. The
    // handle in `a` is still held, and its calls must now answer with an error.
    EXPECT_TRUE(eventually([&] { return !app.windows().get("a"); }));
    auto gone = (*a)->is_visible();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "window not found");
    EXPECT_FALSE((*a)->show());
  });
}

TYPED_TEST(WindowContract, ShowHideSizeAndPositionReadBackAsSet) {
  this->run([](AppHandle& app) {
    auto w = *app.windows().create(TestFixture::spec("w"));
    // The fallback of value_or() is the answer the test does not want, here and in the polls
    // below, so a query that fails counts as a failed check and not as a pass.
    EXPECT_EQ(w->is_visible().value_or(true), false) << "created hidden";
    ASSERT_TRUE(w->show());
    EXPECT_TRUE(eventually([&] { return w->is_visible().value_or(false); }));
    double scale = w->scale_factor().value_or(0);
    EXPECT_GE(scale, 1.0);
    ASSERT_TRUE(w->set_size({400, 300}));
    EXPECT_TRUE(eventually([&] {
      return w->inner_size().value_or(PhysicalSize{}) == PhysicalSize{400, 300};
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;
    ASSERT_TRUE(w->set_position({120, 80}));
    EXPECT_TRUE(eventually([&] {
      return w->outer_position().value_or(PhysicalPosition{}) == PhysicalPosition{120, 80};
    }));
    ASSERT_TRUE(w->set_always_on_top(true));
    EXPECT_TRUE(eventually([&] { return w->is_always_on_top().value_or(false); }));
    ASSERT_TRUE(w->set_title("renamed"));
    EXPECT_TRUE(eventually([&] { return w->title().value_or("") == "renamed"; }));
    ASSERT_TRUE(w->hide());
    EXPECT_TRUE(eventually([&] { return !w->is_visible().value_or(true); }));
    auto primary = app.windows().primary_monitor();
    ASSERT_TRUE(primary);
    // Two layers: the query itself succeeded, and it found a primary monitor.
    ASSERT_TRUE(primary->has_value());
    EXPECT_GT((*primary)->work_size.width, 0u);
  });
}

// The focus asked for a window that is hidden (the main window of a start at login,
// which the start-up's restored tiles hand the focus back to) does not show it.
TYPED_TEST(WindowContract, FocusingAHiddenWindowLeavesItHidden) {
  this->run([](AppHandle& app) {
    auto w = *app.windows().create(TestFixture::spec("hidden"));
    ASSERT_TRUE(w->set_focus());
    // A fixed wait, because the check is that nothing happens: eventually() would return at once
    // on a window that is still hidden and miss one that appears a moment later.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(w->is_visible().value_or(true)) << "never shown";
    // The second round covers a window that has been shown once and hidden again, a different
    // state from one never shown.
    ASSERT_TRUE(w->show());
    ASSERT_TRUE(w->hide());
    ASSERT_TRUE(w->set_focus());
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(w->is_visible().value_or(true)) << "hidden again";
    ASSERT_TRUE(w->show());
    ASSERT_TRUE(w->set_focus());
    EXPECT_TRUE(eventually([&] { return w->is_focused().value_or(false); })) << "shown";
  });
}

TYPED_TEST(WindowContract, CloseRequestsReachTheHandlerOnTheMainThreadAndMayBePrevented) {
  this->run([this](AppHandle& app) {
    auto keep = *app.windows().create(TestFixture::spec("keep"));
    auto go = *app.windows().create(TestFixture::spec("go"));
    // "keep" is asked first, so once "go" is seen destroyed the request to "keep" must have been
    // delivered too; the checks after the wait rely on this order and do not poll.
    ASSERT_TRUE(keep->close());
    ASSERT_TRUE(go->close());
    EXPECT_TRUE(eventually([&] { return this->seen.has("go", WindowEventKind::destroyed); }));
    EXPECT_TRUE(this->seen.has("keep", WindowEventKind::close_requested));
    EXPECT_TRUE(this->seen.has("go", WindowEventKind::close_requested));
    EXPECT_TRUE(app.windows().get("keep"));
    EXPECT_FALSE(app.windows().get("go"));
    EXPECT_FALSE(this->seen.has("keep", WindowEventKind::destroyed));
  });
}

TYPED_TEST(WindowContract, MainThreadRunsPostedWorkCallsAndTimersThere) {
  this->run([](AppHandle& app) {
    MainThread& main = app.main_thread();
    EXPECT_FALSE(main.is_main_thread());
    std::promise<bool> posted;
    main.post([&] { posted.set_value(main.is_main_thread()); });
    // Waiting on the future blocks until the posted work has run, which also keeps `posted` alive
    // for as long as the lambda refers to it.
    EXPECT_TRUE(posted.get_future().get());
    bool called = false;
    // `called` is a plain bool read straight afterwards, so this holds only if call() returns
    // after the work is finished.
    EXPECT_TRUE(main.call([&] { called = main.is_main_thread(); }));
    EXPECT_TRUE(called);

    std::atomic<int> fired{0}, cancelled{0};
    auto start = std::chrono::steady_clock::now();
    std::promise<std::chrono::steady_clock::duration> after;
    main.post_after(60ms, [&] {
      ++fired;
      after.set_value(std::chrono::steady_clock::now() - start);
    });
    // Due at 30 ms, before the 60 ms timer, so if cancelling had no effect it would normally have
    // fired by the time `after` is ready.
    TimerId never = main.post_after(30ms, [&] { ++cancelled; });
    main.cancel_timer(never);
    // The clock started before the timer was set; 55 ms leaves 5 ms of tolerance below the 60 ms
    // asked for.
    EXPECT_GE(after.get_future().get(), 55ms);
    // Another 60 ms gives a one-shot timer that wrongly repeats, or the cancelled one arriving
    // late, time to show up in the counters.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ(cancelled.load(), 0);
  });
}

}  // namespace
}  // namespace zv::platform
