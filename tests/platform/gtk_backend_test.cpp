// The GTK backend on a private X server (Xvfb and openbox): pages served and
// invoked over the custom scheme, events evaluated in the right pages, window
// geometry and events, timers, shared local storage, and what reaches the screen.
//
// Each test runs the real event loop on the test's main thread and drives it
// from a second thread through the cross-thread API, as command tasks do.
#if defined(ZV_HAVE_GTK)

#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/json/json.h"
#include "platform/backend.h"
#include "platform/gtk/render_policy.h"
#include "platform/gtk/scheme.h"
#include "platform/gtk/script_engine.h"
#include "platform/gtk/shell.h"
#include "platform/gtk/text_viewer.h"
#include "platform/screen_shot.h"
#include "platform/x_screen.h"
#include "platform/x_session.h"
#include "support/loop_driver.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::platform {
namespace {

using namespace std::chrono_literals;

// ---- A request handler that serves fixed pages and records what comes in ----

struct Report {
  std::string name;    // /report/NAME
  std::string window;  // the calling window's label
  std::string body;
};

// The backend calls handle while the driver thread waits for reports, so the two recorded lists
// share one mutex. `pages` and `types` have no lock: a test must fill them before it starts the
// loop.
class PageHandler final : public RequestHandler {
 public:
  // A path found here is answered first, before the invoke and report routes are tried.
  std::map<std::string, std::string> pages;  // path -> HTML, or another type:
  std::map<std::string, std::string> types;  // path -> content type

  void handle(AppHandle&, WebRequest req, WebResponder respond) override {
    // The path alone picks the answer: `/index.html?view=main&x=1` is looked up as `/index.html`.
    // Without a `?`, find gives npos and substr keeps the whole target.
    std::string path = req.target.substr(0, req.target.find('?'));
    {
      // Locked in a scope of its own: the report branch below takes the same mutex again, which is
      // not recursive, and respond should not run under it.
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
    }
    if (auto it = pages.find(path); it != pages.end()) {
      // `types` holds exceptions: a page without an entry there goes out as UTF-8 HTML.
      auto type = types.find(path);
      respond(WebResponse{
          200, {{"content-type", type == types.end() ? "text/html; charset=utf-8" : type->second}}, it->second});
    } else if (path.starts_with("/__zv/invoke/")) {
      // Echo: JSON bodies come back as they are, with a status the page checks.
      respond(WebResponse{201, {{"content-type", "application/json"}, {"x-echo", "1"}}, req.body});
    } else if (path.starts_with("/report/")) {
      // Answered before the report is recorded, so the page has its answer by the time a waiting
      // test wakes up and perhaps ends the loop.
      respond(WebResponse{204, {}, ""});
      std::lock_guard lock(mutex_);
      // `/report/` is 8 characters long, so a post to `/report/done` is stored under the name
      // `done`.
      reports_.push_back(Report{path.substr(8), req.window_label, req.body});
      cv_.notify_all();
    } else {
      // The request was recorded above all the same, so requests() also lists paths that got no
      // page.
      respond(WebResponse{404, {{"content-type", "text/plain"}}, "not found"});
    }
  }

  // Hands out a copy, so that the caller can walk it without the lock while further requests are
  // added.
  std::vector<WebRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Copies the reports of one name in their order of arrival; tests that index into the result
  // count on that order.
  std::vector<Report> reports(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::vector<Report> out;
    for (const auto& r : reports_) {
      if (r.name == name) out.push_back(r);
    }
    return out;
  }
  // Waits until `count` reports of this name came in.
  std::vector<Report> wait_reports(std::string_view name, std::size_t count, std::chrono::milliseconds timeout = 20s) {
    // The count is made under the lock that guards the list, so a report added just before the
    // wait is not missed. Running out of time is no failure here: the caller gets what came in so
    // far and checks the size itself.
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] {
      return std::count_if(reports_.begin(), reports_.end(), [&](const Report& r) { return r.name == name; }) >=
             static_cast<long>(count);
    });
    // reports() takes the same mutex, which is not recursive, so it has to be free before the
    // call.
    lock.unlock();
    return reports(name);
  }

 private:
  // Guards requests_ and reports_. cv_ is notified for a new report, not for other requests, so
  // nothing can wait on those.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<WebRequest> requests_;
  std::vector<Report> reports_;
};

// The page script that reports to the handler.
constexpr const char* kReportFn =
    "function report(name, value) {"
    "  return fetch('/report/' + name, {method: 'POST', body: JSON.stringify(value === undefined ? null : value)});"
    "}";

// Builds a page whose script is the report function followed by the test's own code. Style and
// scripts go in as arguments, not as part of the format string, so their braces need no doubling.
std::string page(std::string_view body_script, std::string_view style = "") {
  return fmt::format("<!doctype html><html><head><style>{}</style></head><body><script>{}\n{}</script></body></html>",
                     style, kReportFn, body_script);
}

// Collects the window events that the backend's callback delivers, each with its window's label,
// for the driver thread to query. Both sides go through `mutex`.
struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, WindowEvent>> list;
  // Good for one close request: add clears it after preventing one, so the next close goes
  // through. Set it with `mutex` held.
  bool prevent_next_close = false;

  void add(Window& w, const WindowEvent& e) {
    std::lock_guard lock(mutex);
    // Events of other kinds leave the flag set. It is not tied to a label, so it applies to the
    // next close request of whichever window gets one.
    if (e.kind == WindowEventKind::close_requested && prevent_next_close) {
      e.prevent_close();
      prevent_next_close = false;
    }
    list.emplace_back(w.label(), e);
  }
  // Copies the events of one window and one kind in order of arrival, so back() of the result is
  // the latest.
  std::vector<WindowEvent> of(std::string_view label, WindowEventKind kind) {
    std::lock_guard lock(mutex);
    std::vector<WindowEvent> out;
    for (const auto& [l, e] : list) {
      if (l == label && e.kind == kind) out.push_back(e);
    }
    return out;
  }
};

// Polls `done` every 20 ms on the calling thread, for states that the X server, the window manager
// or a page brings about some time after the call that asked for them.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One more check after the deadline: a condition that turned true during the last sleep still
  // counts, and even a timeout of zero tests once.
  return done();
}

// Gives each test a fresh handler and event list, builds the backend's options around them and
// runs the loop with the test's body as driver. An ASSERT that fails inside a driver leaves just
// that lambda, so the checks after run() are still made.
class GtkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& x = test::XSession::get();
    // Skipping in SetUp keeps the test's body from running at all, which matters because handler_
    // and events_ are still null here.
    if (!x.ok()) GTEST_SKIP() << "no X server for the GTK backend: " << x.why_not();
    handler_ = std::make_shared<PageHandler>();
    events_ = std::make_shared<Events>();
  }

  BackendOptions options(std::vector<WindowSpec> windows) {
    BackendOptions o;
    o.identifier = "com.corvanta.test";
    o.windows = std::move(windows);
    o.handler = handler_;
    o.schemes = {"zindle-img"};
    // The callback holds the list through a shared pointer of its own rather than through `this`,
    // so the list lives as long as the callback does.
    auto events = events_;
    o.on_window_event = [events](Window& w, const WindowEvent& e) { events->add(w, e); };
    return o;
  }

  // Runs the loop with `driver` on a second thread; the loop ends when the
  // driver returns or after `timeout`.
  int run(BackendOptions o, std::function<void(AppHandle&)> driver, std::chrono::seconds timeout = 60s) {
    auto backend = create_gtk_backend(std::move(o));
    if (!backend) {
      ADD_FAILURE() << core::to_string(backend.error());
      // The driver has not run in this case; the failure is already recorded, and -1 also fails a
      // test that expects status 0.
      return -1;
    }
    int status = test_support::run_with_driver(**backend, {}, driver, timeout);
    // The loop has ended but the backend still exists, so `app` is valid. A call made now must be
    // refused and its work left undone: after_loop_ becomes true when call gives false and `ran`
    // is still false.
    after_loop_ = [&app = (*backend)->app()] {
      bool ran = false;
      bool called = app.main_thread().call([&] { ran = true; });
      return !called && !ran;
    }();
    return status;
  }

  // The common starting point, of which tests change the fields they are about. The size is
  // counted on: the resize drag expects 400 by 300 to become 460 by 340.
  static WindowSpec spec(std::string label, std::string url) {
    WindowSpec s;
    s.label = std::move(label);
    s.url = std::move(url);
    s.title = "test";
    s.width = 400;
    s.height = 300;
    return s;
  }

  // Shared with the options, and so with the backend, while the test reads the same object after
  // the loop.
  std::shared_ptr<PageHandler> handler_;
  std::shared_ptr<Events> events_;
  bool after_loop_ = false;
};

// ---- Requests ----

TEST_F(GtkBackendTest, InvokeRoundTripsThroughThePageWithBodyHeadersAndCallingWindow) {
  // The three invokes are awaited in turn, so they arrive in a known order, on which the index
  // checks below rely. The short raw body has a zero at both ends and a 255, which text handling
  // would cut or change. The large one has a mark every 4096 bytes that repeats after 251 blocks,
  // so losing 1 MiB, which is 256 blocks, would shift the marks by 5 and show.
  handler_->pages["/index.html"] = page(R"(
    (async () => {
      const json = await fetch('/__zv/invoke/notes_get', {method: 'POST',
          headers: {'content-type': 'application/json', 'x-note-id': 'n-1'}, body: JSON.stringify({id: 'a'})});
      const text = await json.text();
      const raw = await fetch('/__zv/invoke/images_save', {method: 'POST',
          headers: {'content-type': 'application/octet-stream', 'x-image-ext': 'png'},
          body: new Uint8Array([0, 1, 2, 255, 0])});
      const rawBytes = new Uint8Array(await raw.arrayBuffer());
      // A large picture's worth of bytes arrives whole.
      const big = new Uint8Array(12 * 1024 * 1024);
      for (let i = 0; i < big.length; i += 4096) big[i] = (i / 4096) % 251;
      const bigAnswer = new Uint8Array(await (await fetch('/__zv/invoke/images_save', {method: 'POST',
          headers: {'content-type': 'application/octet-stream'}, body: big})).arrayBuffer());
      let same = bigAnswer.length === big.length;
      for (let i = 0; same && i < big.length; i += 4096) same = bigAnswer[i] === big[i];
      await report('done', {status: json.status, echo: json.headers.get('x-echo'), text,
                            rawLength: rawBytes.length, rawLast: rawBytes[3], query: location.search, bigSame: same});
    })();)");
  // The address carries a query: the page has to see it in location.search, while the handler
  // finds the page by its path.
  int status = run(options({spec("main", "index.html?view=main&x=1")}), [&](AppHandle&) {
    auto done = handler_->wait_reports("done", 1);
    ASSERT_EQ(done.size(), 1u);
    auto v = json::parse(done[0].body);
    ASSERT_TRUE(v) << done[0].body;
    EXPECT_EQ(v->find("status")->as_double(), 201);
    EXPECT_EQ(v->find("echo")->as_string(), "1");
    EXPECT_EQ(v->find("text")->as_string(), R"({"id":"a"})");
    EXPECT_EQ(v->find("rawLength")->as_double(), 5);
    EXPECT_EQ(v->find("rawLast")->as_double(), 255);
    EXPECT_EQ(v->find("query")->as_string(), "?view=main&x=1");
    EXPECT_TRUE(v->find("bigSame")->as_bool());
    EXPECT_EQ(done[0].window, "main");
  });
  EXPECT_EQ(status, 0);

  // The recorded requests also include the page itself and its report, so the invokes are picked
  // out before they are counted.
  std::vector<WebRequest> invokes;
  for (auto& r : handler_->requests()) {
    if (r.target.starts_with("/__zv/invoke/")) invokes.push_back(r);
  }
  ASSERT_EQ(invokes.size(), 3u);
  EXPECT_EQ(invokes[0].method, "POST");
  EXPECT_EQ(invokes[0].target, "/__zv/invoke/notes_get");
  // The application's own scheme is passed on as an empty string; an extra scheme comes with its
  // name, as the next test checks.
  EXPECT_EQ(invokes[0].scheme, "");
  EXPECT_EQ(invokes[0].headers["x-note-id"], "n-1");
  EXPECT_EQ(invokes[0].headers["content-type"], "application/json");
  EXPECT_EQ(invokes[0].body, R"({"id":"a"})");
  EXPECT_EQ(invokes[0].window_label, "main");
  EXPECT_EQ(invokes[1].headers["x-image-ext"], "png");
  // The length is given because the body starts with a zero byte, at which a plain C string would
  // end.
  EXPECT_EQ(invokes[1].body, std::string("\0\1\2\xff\0", 5));
  EXPECT_EQ(invokes[2].body.size(), 12u * 1024 * 1024);
  EXPECT_TRUE(after_loop_) << "work posted after the loop must not run";
}

TEST_F(GtkBackendTest, ExtraSchemeRequestsReachTheHandlerWithTheirScheme) {
  // The handler has no such picture and answers 404, so the page reports on an error as well as on
  // a load. What counts is that the request came in.
  handler_->pages["/index.html"] = page(R"(
    const img = new Image();
    img.onload = img.onerror = () => report('img', null);
    img.src = 'zindle-img://localhost/images/n-1/a%20b.png?v=2';)");
  run(options({spec("main", "index.html")}), [&](AppHandle&) { handler_->wait_reports("img", 1); });
  // Without this flag, a run in which no such request arrived would check nothing in the loop and
  // pass.
  bool seen = false;
  for (auto& r : handler_->requests()) {
    if (r.scheme != "zindle-img") continue;
    seen = true;
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/images/n-1/a%20b.png?v=2");
    EXPECT_EQ(r.window_label, "main");
  }
  EXPECT_TRUE(seen);
}

TEST_F(GtkBackendTest, ContentTypesWithACharsetKeepTheirMeaning) {
  // Served the way the embedded interface is: types with a charset parameter.
  handler_->pages["/style.css"] = "body { color: rgb(1, 2, 3); }";
  // Text outside ASCII shows whether the script was read as UTF-8: under another charset the
  // string would come back changed.
  handler_->pages["/text.js"] = "window.__text = '青禾笔记';";
  // Written out in full because the head needs two resources of its own. This one is a format
  // string, so the braces of the script's object are doubled.
  handler_->pages["/index.html"] = fmt::format(
      "<!doctype html><html><head><link rel=stylesheet href=/style.css><script src=/text.js></script></head>"
      "<body><script>{}\nreport('styled', {{color: getComputedStyle(document.body).color, text: window.__text}});"
      "</script></body></html>",
      kReportFn);
  // Without these entries both files would go out as HTML. A page with a doctype ignores a style
  // sheet of the wrong type, so the computed colour shows that `text/css` was understood despite
  // its charset parameter.
  handler_->types["/style.css"] = "text/css; charset=utf-8";
  handler_->types["/text.js"] = "text/javascript; charset=utf-8";
  run(options({spec("main", "index.html")}), [&](AppHandle&) {
    auto styled = handler_->wait_reports("styled", 1);
    ASSERT_EQ(styled.size(), 1u);
    auto v = json::parse(styled[0].body);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("color")->as_string(), "rgb(1, 2, 3)");
    ASSERT_TRUE(v->find("text")->is_string()) << styled[0].body;
    EXPECT_EQ(v->find("text")->as_string(), "青禾笔记");
  });
}

// ---- Events ----

TEST_F(GtkBackendTest, EventsReachThePagesTheyAreFor) {
  // The dispatch function receives each event for the page and reports it, and the report's window
  // label tells who got it. `ready` is reported after the function is in place, so no event is
  // sent to a page that cannot take it yet.
  handler_->pages["/index.html"] = page(R"(
    window.__ZV_BRIDGE__ = {dispatch(m) { report('event', m); }};
    report('ready', null);)");
  run(options({spec("main", "index.html"), spec("side", "index.html")}), [&](AppHandle& app) {
    ASSERT_EQ(handler_->wait_reports("ready", 2).size(), 2u);
    // One event for one window, one for both and one for a label that no window has: 1 + 2 + 0
    // gives the three reports awaited.
    app.emit_to("side", "only-side", json::Value(std::int64_t{7}));
    // Quotes, and U+2028, which older JavaScript treats as a line end inside a string literal,
    // would break a message pasted unescaped into a script.
    app.emit_all("everyone", json::Value("text with \"quotes\" and \u2028"));
    app.emit_to("nobody", "lost", json::Value(nullptr));
    auto got = handler_->wait_reports("event", 3);
    std::this_thread::sleep_for(300ms);  // nothing more may come
    // Read again after the pause, so that a delivery too many raises the count to four and fails
    // the test.
    got = handler_->reports("event");
    ASSERT_EQ(got.size(), 3u);
    // The two windows report in no fixed order. A multiset ignores the order but, unlike a set,
    // still shows an event delivered twice.
    std::multiset<std::string> seen;
    for (const auto& r : got) {
      auto v = json::parse(r.body);
      ASSERT_TRUE(v);
      std::string payload = json::to_string(*v->find("payload"));
      seen.insert(r.window + " " + v->find("event")->as_string() + " " + payload);
    }
    // The expected text goes through the same serializer as the received payload, so the
    // comparison does not depend on how U+2028 is escaped.
    std::string text = json::to_string(json::Value("text with \"quotes\" and \u2028"));
    EXPECT_EQ(seen, (std::multiset<std::string>{"side only-side 7", "main everyone " + text, "side everyone " + text}));
  });
}

TEST_F(GtkBackendTest, EventsSkipWindowsThatMayNotReceiveThem) {
  handler_->pages["/index.html"] = page(R"(
    window.__ZV_BRIDGE__ = {dispatch(m) { report('event', m); }};
    report('ready', null);)");
  BackendOptions o = options({spec("main", "index.html"), spec("stranger", "index.html")});
  // Both ways of sending have to ask this. Of the direct event to `stranger` and the broadcast to
  // both windows, just the broadcast's copy for `main` may be left.
  o.may_receive_events = [](std::string_view label) { return label == "main"; };
  run(std::move(o), [&](AppHandle& app) {
    ASSERT_EQ(handler_->wait_reports("ready", 2).size(), 2u);
    app.emit_to("stranger", "direct", json::Value(std::int64_t{1}));
    app.emit_all("everyone", json::Value(std::int64_t{2}));
    handler_->wait_reports("event", 1);
    std::this_thread::sleep_for(300ms);  // nothing more may come
    auto got = handler_->reports("event");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, "main");
    auto v = json::parse(got[0].body);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("event")->as_string(), "everyone");
  });
}

// ---- Windows ----

TEST_F(GtkBackendTest, WindowGeometryFollowsTheSpecAndTheSetters) {
  handler_->pages["/index.html"] = page("report('ready', null);");
  WindowSpec s = spec("geo", "index.html");
  // The spec speaks of logical units and the checks below of physical ones. At the scale factor of
  // 1.0, checked further down, the numbers are the same.
  s.width = 420;
  s.height = 310;
  s.position = LogicalPosition{40, 50};
  s.min_size = LogicalSize{200, 150};
  run(options({s}), [&](AppHandle& app) {
    handler_->wait_reports("ready", 1);
    auto w = app.windows().get("geo");
    ASSERT_TRUE(w);
    EXPECT_TRUE(eventually([&] { return w->inner_size() == PhysicalSize{420, 310}; }));
    EXPECT_TRUE(eventually([&] {
      return w->outer_position() == PhysicalPosition{40, 50};
    })) << w->outer_position()->x
        << "," << w->outer_position()->y;
    EXPECT_EQ(w->scale_factor().value_or(0), 1.0);
    EXPECT_EQ(w->title().value_or(""), "test");
    EXPECT_EQ(w->is_visible().value_or(false), true);

    ASSERT_TRUE(w->set_size(PhysicalSize{500, 360}));
    EXPECT_TRUE(eventually([&] {
      // Looks at the last event, since the window may have passed through other sizes on its way
      // to this one.
      auto r = events_->of("geo", WindowEventKind::resized);
      return !r.empty() && r.back().size == PhysicalSize{500, 360};
    }));
    EXPECT_EQ(w->inner_size().value_or(PhysicalSize{}), (PhysicalSize{500, 360}));

    ASSERT_TRUE(w->set_position(PhysicalPosition{120, 130}));
    EXPECT_TRUE(eventually([&] {
      // Waits for the event and not just for the position, so this shows that a move made by the
      // program is told to the application too.
      auto m = events_->of("geo", WindowEventKind::moved);
      return !m.empty() && m.back().position == PhysicalPosition{120, 130};
    }));

    // The minimum size holds against a smaller request.
    ASSERT_TRUE(w->set_size(PhysicalSize{100, 100}));
    EXPECT_TRUE(eventually([&] {
      return w->inner_size() == PhysicalSize{200, 150};
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;

    ASSERT_TRUE(w->set_title("renamed"));
    EXPECT_EQ(w->title().value_or(""), "renamed");
    ASSERT_TRUE(w->hide());
    // The fallback is the opposite of what is expected, so a query that fails cannot pass for a
    // hidden window.
    EXPECT_EQ(w->is_visible().value_or(true), false);

    auto monitors = app.windows().available_monitors();
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors->empty());
    // The tests count on a screen of 1280 by 800; the point at x = 5000 below therefore lies on no
    // monitor.
    EXPECT_EQ(monitors->front().size, (PhysicalSize{1280, 800}));
    auto primary = app.windows().primary_monitor();
    // Two layers to check before the double dereference: the query itself may fail, and it may
    // succeed without there being a primary monitor.
    ASSERT_TRUE(primary && *primary);
    EXPECT_EQ((*primary)->size, (PhysicalSize{1280, 800}));
    EXPECT_TRUE(app.windows().monitor_from_point(10, 10).value_or(std::nullopt).has_value());
    EXPECT_FALSE(app.windows().monitor_from_point(5000, 10).value_or(std::nullopt).has_value());
    EXPECT_TRUE(app.windows().cursor_position());
    EXPECT_NE(w->native_handle().value_or(0), 0u);
  });
}

// Window managers take a frameless window that covers its whole monitor for
// an old-style full-screen one and stack it above everything, tiles kept above
// included; a window asked for the screen's size stays a normal one.
TEST_F(GtkBackendTest, AFramelessWindowAsBigAsTheScreenStaysBelowAWindowKeptAbove) {
  handler_->pages["/index.html"] = page("report('ready', null);");
  WindowSpec above = spec("above", "index.html");
  above.decorations = false;
  above.always_on_top = true;
  above.width = above.height = 200;
  // Lies within the area that the big window will cover, so the stacking of the two matters on the
  // screen.
  above.position = LogicalPosition{900, 20};
  WindowSpec big = spec("big", "index.html");
  big.decorations = false;
  run(options({above, big}), [&](AppHandle& app) {
    handler_->wait_reports("ready", 2);
    auto w = app.windows().get("big");
    auto a = app.windows().get("above");
    ASSERT_TRUE(w && a);
    auto primary = app.windows().primary_monitor();
    ASSERT_TRUE(primary && *primary);
    const PhysicalSize screen = (*primary)->size;
    ASSERT_TRUE(w->set_position({0, 0}));
    ASSERT_TRUE(w->set_size(screen));
    // Focus normally brings a window to the front, which makes this the hard case for the one kept
    // above.
    ASSERT_TRUE(w->set_focus());
    EXPECT_TRUE(eventually([&] {
      // One row short of the request: 1280 by 800 becomes 1280 by 799, so the window does not
      // cover its whole monitor and the window manager has no reason to treat it as a full-screen
      // one.
      return w->inner_size() == PhysicalSize{screen.width, screen.height - 1};
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;
    EXPECT_TRUE(eventually([&] { return w->is_focused().value_or(false); }));
    std::this_thread::sleep_for(300ms);  // the window manager's restacking
    // The window kept above must hold the higher place in the X stacking order although the other
    // one has the focus.
    EXPECT_GT(test::stacking_place(a->native_handle().value_or(0)),
              test::stacking_place(w->native_handle().value_or(0)));
    EXPECT_FALSE(w->is_maximized().value_or(true));

    // Maximized it covers the screen as a normal window does.
    ASSERT_TRUE(w->maximize());
    // The missing row applies to a size that was set, not to maximizing: here the full 1280 by 800
    // is expected.
    EXPECT_TRUE(eventually([&] { return w->inner_size() == screen; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(test::stacking_place(a->native_handle().value_or(0)),
              test::stacking_place(w->native_handle().value_or(0)));
  });
}

// A minimum larger than the screen (a large scale on a small monitor) holds
// no window partly off it; it follows the screen's changes, which the
// application hears of once they have settled.
TEST_F(GtkBackendTest, AMinimumLargerThanTheScreenFitsItAndFollowsItsChanges) {
  if (!test::XSession::get().own_server()) GTEST_SKIP() << "the screen of a display given to the tests stays as it is";
  handler_->pages["/index.html"] = page("report('ready', null);");
  WindowSpec s = spec("big-min", "index.html");
  s.decorations = false;
  s.width = 1000;
  s.height = 700;
  // Fits the 1280 by 800 screen but not the 800 by 600 one that the test switches to.
  s.min_size = LogicalSize{900, 620};
  auto o = options({s});
  // Raised by the backend's callback and read by the driver thread, hence atomic; shared so that
  // the callback holds no reference to a local of this test.
  auto changes = std::make_shared<std::atomic<int>>(0);
  o.on_screen_changed = [changes](AppHandle&) { ++*changes; };
  run(std::move(o), [&](AppHandle& app) {
    handler_->wait_reports("ready", 1);
    auto w = app.windows().get("big-min");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->set_position({0, 0}));
    // Stands before the first mode change, so it also covers an early return from a failed ASSERT.
    test::ScreenModeGuard back(1280, 800);
    ASSERT_TRUE(test::set_screen_mode(800, 600));
    // The callback comes after the change has settled, so the monitor and the window's limits are
    // queried only from here on.
    ASSERT_TRUE(eventually([&] { return changes->load() > 0; }));
    auto primary = app.windows().primary_monitor();
    ASSERT_TRUE(primary && *primary);
    EXPECT_EQ((*primary)->size, (PhysicalSize{800, 600}));
    ASSERT_TRUE(w->set_size({700, 500}));
    EXPECT_TRUE(eventually([&] {
      // The request for 700 by 500 is raised to the minimum, the minimum of 900 by 620 is cut to
      // the 800 by 600 screen, and the frameless window stays one row short of covering it: 800 by
      // 599.
      return w->inner_size() == PhysicalSize{800, 599};
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;

    // The first change may have been announced more than once, so the second is recognised by a
    // count above this one rather than by a fixed number.
    const int seen = changes->load();
    ASSERT_TRUE(test::set_screen_mode(1280, 800));
    ASSERT_TRUE(eventually([&] { return changes->load() > seen; }));
    ASSERT_TRUE(w->set_size({700, 500}));
    EXPECT_TRUE(eventually([&] {
      // The same request gives a different result on the larger screen: 700 by 500 is raised to
      // the full 900 by 620. This shows that the minimum from the spec was kept and not replaced
      // by the cut one.
      return w->inner_size() == PhysicalSize{900, 620};
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;
  });
}

TEST_F(GtkBackendTest, AWindowThatIsNotResizableKeepsTheSizeItIsGiven) {
  handler_->pages["/index.html"] = page("report('ready', null);");
  WindowSpec s = spec("fixed", "index.html");
  // GTK sizes a window that is not resizable by what its content requests and not by its default
  // size, so both the spec's size and a later set_size need checking in this state.
  s.resizable = false;
  s.width = 330;
  s.height = 210;
  run(options({s}), [&](AppHandle& app) {
    handler_->wait_reports("ready", 1);
    auto w = app.windows().get("fixed");
    ASSERT_TRUE(w);
    EXPECT_TRUE(eventually([&] {
      return w->inner_size() == PhysicalSize{330, 210};
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;
    ASSERT_TRUE(w->set_size(PhysicalSize{280, 180}));
    EXPECT_TRUE(eventually([&] {
      return w->inner_size() == PhysicalSize{280, 180};
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;
    // Once resizable again it must also be able to shrink: 150 by 120 is below the last fixed size
    // of 280 by 180, so a size request left over from the fixed state would show here.
    ASSERT_TRUE(w->set_resizable(true));
    ASSERT_TRUE(w->set_size(PhysicalSize{150, 120}));
    EXPECT_TRUE(eventually([&] {
      return w->inner_size() == PhysicalSize{150, 120};
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;
  });
}

TEST_F(GtkBackendTest, CloseRequestsCanBePreventedAndDestroyedHandlesFail) {
  handler_->pages["/index.html"] = page("report('ready', null);");
  run(options({spec("main", "index.html"), spec("tile-1", "index.html")}), [&](AppHandle& app) {
    handler_->wait_reports("ready", 2);
    auto w = app.windows().get("tile-1");
    ASSERT_TRUE(w);
    {
      // The event callback reads the flag while the loop runs on another thread, so it is set
      // under the same lock.
      std::lock_guard lock(events_->mutex);
      events_->prevent_next_close = true;
    }
    ASSERT_TRUE(w->close());
    EXPECT_TRUE(eventually([&] { return events_->of("tile-1", WindowEventKind::close_requested).size() == 1; }));
    // A destruction that came a moment after the close request would be missed without this pause.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(app.windows().get("tile-1")) << "a prevented close keeps the window";
    EXPECT_TRUE(events_->of("tile-1", WindowEventKind::destroyed).empty());

    // The first close used up the flag, so this request is not prevented and ends in the window's
    // destruction.
    ASSERT_TRUE(w->close());
    EXPECT_TRUE(eventually([&] { return events_->of("tile-1", WindowEventKind::destroyed).size() == 1; }));
    // The prevented request and the one that went through.
    EXPECT_EQ(events_->of("tile-1", WindowEventKind::close_requested).size(), 2u);
    EXPECT_FALSE(app.windows().get("tile-1"));
    // The handle outlives its window. Calls on it must then give an error that the caller can
    // handle.
    auto gone = w->is_visible();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, core::kFrameworkErrorCode);
    EXPECT_EQ(gone.error().message, "window not found");
    EXPECT_FALSE(w->show());
    EXPECT_EQ(app.windows().labels(), std::vector<std::string>{"main"});

    // destroy() skips the close request; the label can be used again.
    auto again = app.windows().create(spec("tile-1", "index.html"));
    ASSERT_TRUE(again);
    EXPECT_FALSE(app.windows().create(spec("tile-1", "index.html"))) << "labels are unique";
    ASSERT_TRUE((*again)->destroy());
    // The counts run on across both windows of this label: one destruction from before and this
    // one make two, while the close requests stay at two because destroy() asks nobody.
    EXPECT_TRUE(eventually([&] { return events_->of("tile-1", WindowEventKind::destroyed).size() == 2; }));
    EXPECT_EQ(events_->of("tile-1", WindowEventKind::close_requested).size(), 2u);
  });
}

TEST_F(GtkBackendTest, FocusEventsFollowTheFocusedWindow) {
  handler_->pages["/index.html"] = page("report('ready', null);");
  run(options({spec("one", "index.html"), spec("two", "index.html")}), [&](AppHandle& app) {
    handler_->wait_reports("ready", 2);
    auto one = app.windows().get("one");
    auto two = app.windows().get("two");
    ASSERT_TRUE(one && two);
    // `one` gets the focus first so that it has a focus to lose; otherwise its last focus event
    // could not be a loss.
    ASSERT_TRUE(one->set_focus());
    EXPECT_TRUE(eventually([&] { return one->is_focused().value_or(false); }));
    ASSERT_TRUE(two->set_focus());
    EXPECT_TRUE(eventually([&] { return two->is_focused().value_or(false); }));
    EXPECT_FALSE(one->is_focused().value_or(true));
    // By now the window may have gained and lost the focus several times since it was made, so the
    // last event is the one that counts.
    auto gained = events_->of("two", WindowEventKind::focused);
    ASSERT_FALSE(gained.empty());
    EXPECT_TRUE(gained.back().focused);
    auto lost = events_->of("one", WindowEventKind::focused);
    ASSERT_FALSE(lost.empty());
    EXPECT_FALSE(lost.back().focused);
  });
}

TEST_F(GtkBackendTest, WindowsShareLocalStorageAndRunTheirOwnInitScripts) {
  // An absent value is turned into null, since JSON.stringify would drop an undefined member and
  // the lookups below would find nothing.
  handler_->pages["/index.html"] = page(R"(
    if (location.search === '?write') localStorage.setItem('shared', 'from-writer');
    report('state', {stored: localStorage.getItem('shared'), init: window.__init || null,
                     order: window.__initOrder || null});)");
  WindowSpec writer = spec("writer", "index.html?write");
  // The page's own script reads both values, so they are in its report only if this script ran
  // before it.
  writer.init_scripts = {"window.__init = 'writer'; window.__initOrder = typeof document.body;"};
  run(options({writer}), [&](AppHandle& app) {
    // The writer reports after it has stored the value, so a reader made after this report must
    // find it.
    ASSERT_EQ(handler_->wait_reports("state", 1).size(), 1u);
    ASSERT_TRUE(app.windows().create(spec("reader", "index.html?read")));
    auto states = handler_->wait_reports("state", 2);
    ASSERT_EQ(states.size(), 2u);
    for (const auto& r : states) {
      auto v = json::parse(r.body);
      ASSERT_TRUE(v);
      EXPECT_EQ(v->find("stored")->as_string(), "from-writer") << r.window;
      if (r.window == "writer") {
        EXPECT_EQ(v->find("init")->as_string(), "writer");
        EXPECT_EQ(v->find("order")->as_string(), "object") << "init scripts run before the page's";
      } else {
        EXPECT_TRUE(v->find("init")->is_null()) << "init scripts are the window's own";
      }
    }
  });
}

// The page notes its first run in sessionStorage. If one of the tries loaded it anew, the second
// run would find the note and report `back` instead of starting over.
TEST_F(GtkBackendTest, PagesStayOnTheApplicationsPage) {
  // Another site, and the origin's own addresses that are a page's resources
  // (a picture dropped on the window asks to show one of these as the page).
  // Each try that is refused leaves the page where it was, to make the next.
  handler_->pages["/index.html"] = page(R"(
    const targets = ['http://127.0.0.1:9/elsewhere', 'zv://localhost/__zv/asset/images/n/a.svg',
                     '/assets/index.js'];
    if (sessionStorage.getItem('left')) { report('back', location.href); }
    else {
      sessionStorage.setItem('left', '1');
      const next = (i) => {
        if (i === targets.length) return report('stayed', location.href);
        location.href = targets[i];
        setTimeout(() => next(i + 1), 500);
      };
      next(0);
    })");
  run(options({spec("main", "index.html")}), [&](AppHandle&) {
    // The three tries are 500 ms apart, so `stayed` is due after about 1.5 s; 15 s leaves room for
    // a slow start.
    auto stayed = handler_->wait_reports("stayed", 1, 15s);
    ASSERT_EQ(stayed.size(), 1u) << "a try left the page";
    // The body of a report is JSON, hence the quotes inside the expected string.
    EXPECT_EQ(stayed[0].body, "\"zv://localhost/index.html\"");
    EXPECT_TRUE(handler_->reports("back").empty());
  });
}

// A window's rights are its page's: a document the page went on to (a blob:
// page it made, about:blank) calls the handler as no window and is handed no
// events, and the page that comes back has them again.
TEST_F(GtkBackendTest, ADocumentThePageWentOnToCallsAsNoWindowAndGetsNoEvents) {
  // The inner document's closing script tag is put together from two pieces, because the whole tag
  // would end the outer script there. It calls the handler by the full address, since a relative
  // one cannot be resolved against a blob: address.
  handler_->pages["/index.html"] = page(R"(
    window.__ZV_BRIDGE__ = {dispatch(m) { report('event', m); }};
    report('own', location.href);
    const other = '<!doctype html><script>' +
        'const tell = (name, v) => fetch("zv://localhost/report/" + name, {method: "POST", body: JSON.stringify(v)});' +
        'window.__ZV_BRIDGE__ = {dispatch(m) { tell("event", m); }};' +
        'tell("left", location.protocol);</' + 'script>';
    window.leave = (to) => {
      location.href = to === 'blob' ? URL.createObjectURL(new Blob([other], {type: 'text/html'})) : 'about:blank';
    };)");
  run(options({spec("main", "index.html"), spec("side", "index.html")}), [&](AppHandle& app) {
    ASSERT_EQ(handler_->wait_reports("own", 2).size(), 2u);
    auto main = app.windows().get("main");
    auto side = app.windows().get("side");
    ASSERT_TRUE(main && side);
    // The two windows go to different documents, so both kinds are tried in one run.
    ASSERT_TRUE(main->eval("window.leave('blob')"));
    ASSERT_TRUE(side->eval("window.leave('blank')"));
    auto left = handler_->wait_reports("left", 1);
    ASSERT_EQ(left.size(), 1u) << "the blob: page ran";
    EXPECT_EQ(left[0].body, R"("blob:")");
    EXPECT_EQ(left[0].window, "") << "the blob: page calls as no window";
    // about:blank runs nothing of its own: the test runs its calls there.
    const std::string in_blank =
        "if (location.href === 'about:blank') {"
        "  const tell = (name, v) => fetch('zv://localhost/report/' + name, {method: 'POST', mode: 'no-cors', "
        "      body: JSON.stringify(v)});"
        "  window.__ZV_BRIDGE__ = {dispatch(m) { tell('event', m); }};"
        "  tell('blank', location.href);"
        "}";
    // The navigation takes effect some time after the eval, and a script that arrives before it
    // sees another address and does nothing. So it is sent again, up to 50 times with 200 ms of
    // waiting each, until a report comes.
    std::vector<Report> blank;
    for (int i = 0; i < 50 && blank.empty(); ++i) {
      ASSERT_TRUE(side->eval(in_blank));
      blank = handler_->wait_reports("blank", 1, 200ms);
    }
    ASSERT_FALSE(blank.empty()) << "about:blank did not come";
    EXPECT_EQ(blank[0].window, "") << "about:blank calls as no window";

    app.emit_all("to-everyone", json::Value(std::int64_t{1}));
    app.emit_to("main", "to-main", json::Value(std::int64_t{2}));
    app.emit_to("side", "to-side", json::Value(std::int64_t{3}));
    // Both documents now have a dispatch function that would report an event, so silence after
    // this pause means that none was handed over.
    std::this_thread::sleep_for(500ms);
    // The message is built only when the check fails, so the first element is not touched while
    // the list is empty.
    EXPECT_TRUE(handler_->reports("event").empty()) << handler_->reports("event")[0].body;

    // Two `own` reports exist from the first loads and `side` stays where it is, so the third one
    // is that of the page coming back in `main`.
    ASSERT_TRUE(main->eval("location.href = 'zv://localhost/index.html?back=1'"));
    auto own = handler_->wait_reports("own", 3);
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[2].window, "main") << "the page that came back calls as its window";
  });
}

// ---- Plain-text viewers ----

// Toplevels holding a web view that is not on the application's origin: the
// text viewers (main thread).
std::vector<GtkWindow*> foreign_views() {
  std::vector<GtkWindow*> out;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    // Toplevels include other windows, such as dialogs, so both the type of the window and that of
    // its child are tested before the casts.
    GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    // The application's windows are told apart by the address of their page. A view that has no
    // address yet counts as foreign too.
    if (!uri || !g_str_has_prefix(uri, "zv://")) out.push_back(GTK_WINDOW(w->data));
  }
  // The list belongs to the caller, but the windows in it do not, so just the list is freed.
  g_list_free(windows);
  return out;
}

// Meant for a window taken from foreign_views, whose child has already been found to be a web
// view; it makes no check of its own.
WebKitWebView* view_of(GtkWindow* window) { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))); }

// The bytes of the main resource the viewer shows, read on the main thread.
struct ShownText {
  // The read finishes on the main thread while the driver thread polls the text, so both take this
  // lock.
  std::mutex mutex;
  std::optional<std::string> text;
};

// Starts the read and returns; the text arrives later, from a callback on the main loop. Callers
// therefore poll `into` and may start further reads into the same holder.
void read_shown_text(WebKitWebView* view, std::shared_ptr<ShownText> into) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  // There is no main resource before a load has got far enough; the caller's next try asks again.
  if (!resource) return;
  // The C callback gets one raw pointer. A shared pointer on the heap keeps the text alive until
  // then, and the callback puts it into a unique_ptr at once, so it is freed on the failing path
  // as well.
  auto* keep = new std::shared_ptr<ShownText>(std::move(into));
  webkit_web_resource_get_data(
      resource, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<ShownText>> shown(static_cast<std::shared_ptr<ShownText>*>(data));
        gsize length = 0;
        guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, nullptr);
        // A failed read leaves the text as it was. On success the bytes belong to this callback,
        // which copies them and then frees them.
        if (!bytes) return;
        std::lock_guard lock((*shown)->mutex);
        (*shown)->text = std::string(reinterpret_cast<char*>(bytes), length);
        g_free(bytes);
      },
      keep);
}

// Runs an xdotool command line on the test's display.
bool xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

TEST_F(GtkBackendTest, APlainTextLinkInANewContextOpensAViewerOfItsOwnAndOtherDataUrlsStayRefused) {
  // WebKit opens a new context only for a click the user made.
  if (!xdotool("version")) GTEST_SKIP() << "xdotool is not installed";
  // The page's script repeats this text. There it stands in a raw string, so JavaScript is what
  // turns `\n` into the line break. The percent sign, the ampersand and the Chinese characters
  // show whether the address is decoded correctly.
  const std::string text = "Copyright 2026 Example Fonts (青禾)\nPermission is granted: 100% & free.";
  // The left half of the page is a text/html link, the right half a text/plain one.
  handler_->pages["/index.html"] = page(R"(
    const link = (href, left) => {
      const a = document.createElement('a');
      Object.assign(a, {href, target: '_blank', rel: 'noopener noreferrer', textContent: href});
      Object.assign(a.style, {position: 'fixed', top: 0, left, width: '50vw', height: '100vh', overflow: 'hidden'});
      document.body.append(a);
    };
    link('data:text/html,<p>not text</p>', 0);
    link('data:text/plain;charset=utf-8,' +
         encodeURIComponent("Copyright 2026 Example Fonts (青禾)\nPermission is granted: 100% & free."), '50vw');
    document.addEventListener('click', (e) => report('click', e.target.href.slice(0, 14)));
    report('ready', null);)",
                                        "body { margin: 0 }");
  WindowSpec s = spec("main", "index.html");
  s.decorations = false;
  s.position = LogicalPosition{100, 100};
  run(options({s}), [&](AppHandle& app) {
    ASSERT_EQ(handler_->wait_reports("ready", 1).size(), 1u);
    auto w = app.windows().get("main");
    ASSERT_TRUE(w);
    // The clicks below are given in screen coordinates, so the window has to be in its place
    // first.
    ASSERT_TRUE(eventually([&] { return w->outer_position() == PhysicalPosition{100, 100}; }));
    // The window covers x from 100 to 500, with the links meeting at 300: a click at 200 hits the
    // text/html link on the left, the later one at 400 the text/plain link on the right.
    xdotool("mousemove 200 250 click 1");
    std::this_thread::sleep_for(300ms);
    xdotool("mousemove 400 250 click 1");
    auto clicks = handler_->wait_reports("click", 2);
    ASSERT_EQ(clicks.size(), 2u);
    // The page reports the first 14 characters of the address, which is exactly `data:text/html`.
    // It shows that the click reached the link and that the missing viewer is a refusal.
    EXPECT_EQ(clicks[0].body, "\"data:text/html\"");
    std::size_t viewers = 0;
    ASSERT_TRUE(eventually([&] {
      // GTK may be used from the main thread only, so the count is taken there. call returns after
      // the work has run, which is why the local can be read right behind it.
      app.main_thread().call([&] { viewers = foreign_views().size(); });
      return viewers > 0;
    }));
    EXPECT_EQ(viewers, 1u) << "the text/html link opens nothing";
    // The viewer is no window of the application's own: it gets no label and cannot be reached
    // through the window list.
    EXPECT_EQ(app.windows().labels(), std::vector<std::string>{"main"});

    auto shown = std::make_shared<ShownText>();
    auto shown_text = [&] {
      std::lock_guard lock(shown->mutex);
      return shown->text.value_or("");
    };
    ASSERT_TRUE(eventually([&] {
      // Each poll starts another read, because the viewer may still have been loading at the one
      // before.
      app.main_thread().call([&] { read_shown_text(view_of(foreign_views().at(0)), shown); });
      return shown_text() == text;
    })) << shown_text();

    // Both start as the opposite of what is expected, so a call that did not run would fail the
    // checks.
    bool script = true, ephemeral = false;
    app.main_thread().call([&] {
      WebKitWebView* view = view_of(foreign_views().at(0));
      script = webkit_settings_get_enable_javascript(webkit_web_view_get_settings(view));
      ephemeral = webkit_web_context_is_ephemeral(webkit_web_view_get_context(view));
      // This target is plain text as well, so staying put has to come from refusing the
      // navigation, not from refusing the type.
      webkit_web_view_load_uri(view, "data:text/plain,elsewhere");
    });
    EXPECT_FALSE(script);
    EXPECT_TRUE(ephemeral);
    std::this_thread::sleep_for(700ms);
    std::string uri;
    app.main_thread().call([&] { uri = webkit_web_view_get_uri(view_of(foreign_views().at(0))); });
    EXPECT_TRUE(uri.starts_with("data:text/plain;charset=utf-8,Copyright")) << "the viewer stays on its text: " << uri;

    // Closed as its title bar would close it; the viewer must go without taking the application's
    // window along.
    app.main_thread().call([&] { gtk_window_close(foreign_views().at(0)); });
    EXPECT_TRUE(eventually([&] {
      app.main_thread().call([&] { viewers = foreign_views().size(); });
      return viewers == 0;
    }));
    EXPECT_TRUE(app.windows().get("main"));
  });
}

struct DataUrlCase {
  const char* uri;
  bool plain_text;
};

// googletest finds this by argument-dependent lookup and names the case by its address; without it
// the case would be printed as raw bytes.
void PrintTo(const DataUrlCase& c, std::ostream* os) { *os << c.uri; }

class PlainTextDataUrlTest : public ::testing::TestWithParam<DataUrlCase> {};

TEST_P(PlainTextDataUrlTest, TakesOnlyTheTextPlainMediaType) {
  EXPECT_EQ(gtk::plain_text_data_url(GetParam().uri), GetParam().plain_text) << GetParam().uri;
}

// The scheme and type are matched in any case and parameters may follow. `text/plainx` shows that
// a prefix is not enough, and `data:text/plain` is refused because it has no comma and so no data.
// `data:,x` is refused too, although a data address without a type means plain text by default:
// the type has to be written out.
INSTANTIATE_TEST_SUITE_P(
    Uris, PlainTextDataUrlTest,
    ::testing::Values(DataUrlCase{"data:text/plain;charset=utf-8,SIL%20OFL", true},
                      DataUrlCase{"DATA:Text/Plain,x", true}, DataUrlCase{"data:text/plain;base64,eA==", true},
                      DataUrlCase{"data:text/html,<script>x</script>", false}, DataUrlCase{"data:text/plainx,x", false},
                      DataUrlCase{"data:text/plain", false}, DataUrlCase{"data:image/svg+xml,<svg/>", false},
                      DataUrlCase{"data:,x", false}, DataUrlCase{"blob:zv://localhost/1", false},
                      DataUrlCase{"zv://localhost/data:text/plain,x", false}));

TEST_F(GtkBackendTest, MoveAndResizeDragsFollowThePointer) {
  if (!xdotool("version")) GTEST_SKIP() << "xdotool is not installed";
  handler_->pages["/index.html"] = page("report('ready', null);");
  WindowSpec s = spec("drag", "index.html");
  // Without a frame the outer position and the page's area start at the same point, which keeps
  // the pointer arithmetic below simple.
  s.decorations = false;
  s.position = LogicalPosition{200, 200};
  run(options({s}), [&](AppHandle& app) {
    handler_->wait_reports("ready", 1);
    auto w = app.windows().get("drag");
    ASSERT_TRUE(w);
    ASSERT_TRUE(eventually([&] { return w->outer_position() == PhysicalPosition{200, 200}; }));

    // The window manager takes the pointer asynchronously; a gesture that
    // starts before it did is tried again.
    auto gesture = [&](int x, int y, int dx, int dy, auto start_drag) {
      // The button goes down before the drag is asked for, since the window manager's drag follows
      // a held button and ends with its release.
      xdotool(fmt::format("mousemove {} {} mousedown 1", x, y));
      // Started on the main thread, as a command does, before the pointer moves.
      app.main_thread().call([&] { EXPECT_TRUE(start_drag()); });
      std::this_thread::sleep_for(300ms);
      for (int i = 1; i <= 20; ++i) {
        // Twenty small steps make a movement the window manager can follow. The integer division
        // is exact at the last one, so the pointer ends at x + dx and y + dy.
        xdotool(fmt::format("mousemove {} {}", x + dx * i / 20, y + dy * i / 20));
        std::this_thread::sleep_for(25ms);
      }
      // Lets the last movement be handled before the release ends the drag.
      std::this_thread::sleep_for(100ms);
      xdotool("mouseup 1");
    };
    // Each try measures afresh and drags the remaining way, so a gesture that got part of the way
    // is completed by the next. From 200,200 the first one takes hold at 300,300 and moves 100
    // right and 80 down.
    for (int attempt = 0; attempt < 5 && w->outer_position() != PhysicalPosition{300, 280}; ++attempt) {
      auto at = w->outer_position().value_or(PhysicalPosition{});
      gesture(at.x + 100, at.y + 100, 300 - at.x, 280 - at.y, [&] { return w->start_dragging(); });
      eventually([&] { return w->outer_position() == PhysicalPosition{300, 280}; }, 2s);
    }
    EXPECT_EQ(w->outer_position().value_or(PhysicalPosition{}), (PhysicalPosition{300, 280}));

    // From the bottom-right corner, 60 by 40 larger.
    for (int attempt = 0; attempt < 5 && w->inner_size() != PhysicalSize{460, 340}; ++attempt) {
      // Takes hold 2 pixels inside the corner: a window of 400 by 300 at 300,280 is grabbed at
      // 698,578 and pulled by 60 and 40. A later try pulls just what is still lacking.
      auto size = w->inner_size().value_or(PhysicalSize{});
      gesture(300 + int(size.width) - 2, 280 + int(size.height) - 2, 460 - int(size.width), 340 - int(size.height),
              [&] { return w->start_resize_dragging(ResizeDirection::south_east); });
      eventually([&] { return w->inner_size() == PhysicalSize{460, 340}; }, 2s);
    }
    EXPECT_EQ(w->inner_size().value_or(PhysicalSize{}), (PhysicalSize{460, 340}));
    // Resizing from the bottom right must leave the top-left corner where the move put it.
    EXPECT_EQ(w->outer_position().value_or(PhysicalPosition{}), (PhysicalPosition{300, 280}));
  });
}

TEST_F(GtkBackendTest, WindowStatesFollowTheActions) {
  handler_->pages["/index.html"] = page("report('ready', null);");
  run(options({spec("main", "index.html")}), [&](AppHandle& app) {
    handler_->wait_reports("ready", 1);
    auto w = app.windows().get("main");
    ASSERT_TRUE(w);
    // Pairs a call with the state it must lead to. The state is polled because the window manager
    // carries out the request after the call has returned.
    struct Step {
      const char* what;
      std::function<core::Status()> act;
      std::function<bool()> holds;
    };
    // The order matters, as each step starts from the state the one before left: `unmaximize`
    // needs the maximized window, and `on bottom` has to take back `on top`.
    std::vector<Step> steps{
        {"maximize", [&] { return w->maximize(); }, [&] { return w->is_maximized().value_or(false); }},
        {"unmaximize", [&] { return w->unmaximize(); }, [&] { return !w->is_maximized().value_or(true); }},
        {"toggle on", [&] { return w->toggle_maximize(); }, [&] { return w->is_maximized().value_or(false); }},
        {"toggle off", [&] { return w->toggle_maximize(); }, [&] { return !w->is_maximized().value_or(true); }},
        {"minimize", [&] { return w->minimize(); }, [&] { return w->is_minimized().value_or(false); }},
        {"unminimize", [&] { return w->unminimize(); }, [&] { return !w->is_minimized().value_or(true); }},
        {"on top", [&] { return w->set_always_on_top(true); }, [&] { return w->is_always_on_top().value_or(false); }},
        {"on bottom", [&] { return w->set_always_on_bottom(true); },
         [&] { return !w->is_always_on_top().value_or(true); }},
        {"undecorated", [&] { return w->set_decorations(false); }, [&] { return !w->is_decorated().value_or(true); }},
        {"decorated", [&] { return w->set_decorations(true); }, [&] { return w->is_decorated().value_or(false); }},
    };
    for (const Step& step : steps) {
      ASSERT_TRUE(step.act()) << step.what;
      EXPECT_TRUE(eventually(step.holds, 5s)) << step.what;
    }
  });
}

// A window that was moved comes back where it was after a hide and a show
// (the tray's close and show, the visibility toggle pressed twice), moved by the
// program or by the user through the window manager, shown again at once or
// once the window manager has let it go.
TEST_F(GtkBackendTest, AHiddenWindowIsShownAgainWhereItWas) {
  handler_->pages["/index.html"] = page("report('ready', null);");
  // As the main window is made: no position, no decorations, transparent, shown later.
  WindowSpec s = spec("main", "index.html");
  s.decorations = false;
  s.transparent = true;
  s.visible = false;
  // A title of its own, by which `viewable` finds this window among GTK's toplevels.
  s.title = "kept place";
  // The body waits up to 20 s at a time, several times for each move, so it gets 240 s instead of
  // the usual 60.
  run(
      options({s}),
      [&](AppHandle& app) {
        handler_->wait_reports("ready", 1);
        auto w = app.windows().get("main");
        ASSERT_TRUE(w);
        // Whether X shows the window (GTK's own visibility changes at once).
        auto viewable = [&] {
          // Stays false when the window is not found or has no GDK window yet, so both count as
          // not shown.
          bool on = false;
          app.main_thread().call([&] {
            GList* tops = gtk_window_list_toplevels();
            for (GList* it = tops; it; it = it->next) {
              GtkWidget* top = GTK_WIDGET(it->data);
              const char* title = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
              GdkWindow* g = gtk_widget_get_window(top);
              if (title && std::string_view(title) == "kept place" && g) on = gdk_window_is_viewable(g);
            }
            g_list_free(tops);
          });
          return on;
        };
        ASSERT_TRUE(w->show());
        ASSERT_TRUE(eventually(viewable, 20s));
        struct Move {
          const char* how;
          PhysicalPosition to;
          std::function<void()> move;
        };
        // An ASSERT in here leaves just this small lambda; a move that failed is caught by the
        // check of the position after it.
        std::vector<Move> moves{{"set_position", {320, 210}, [&] { ASSERT_TRUE(w->set_position({320, 210})); }}};
        // The move by the window manager needs xdotool. Without it the test goes on with the
        // program's own move instead of being skipped.
        if (xdotool("version")) {
          moves.push_back({"window manager", {150, 120}, [&] {
                             xdotool(fmt::format("windowmove {} 150 120", w->native_handle().value_or(0)));
                           }});
        }
        // Used in failure messages; -1,-1 marks a position that could not be read.
        auto where = [&] {
          PhysicalPosition p = w->outer_position().value_or(PhysicalPosition{-1, -1});
          return fmt::format("{},{}", p.x, p.y);
        };
        for (const Move& m : moves) {
          m.move();
          ASSERT_TRUE(eventually([&] { return w->outer_position() == m.to; }, 20s)) << m.how << ": " << where();
          // The quick pair comes again at the end, after the window has been fully hidden once, so
          // that what one round leaves behind is met by the next.
          for (bool at_once : {true, false, true}) {
            const std::string what = fmt::format("{}, shown {}", m.how, at_once ? "at once" : "once hidden");
            ASSERT_TRUE(w->hide());
            // Waits until X no longer shows the window, so the show that follows meets a window
            // the window manager has already let go.
            if (!at_once) {
              ASSERT_TRUE(eventually([&] { return !viewable(); }, 20s)) << what;
            }
            ASSERT_TRUE(w->show());
            ASSERT_TRUE(eventually(viewable, 20s)) << what;
            EXPECT_TRUE(eventually([&] { return w->outer_position() == m.to; }, 20s)) << what << ": " << where();
          }
          // Nothing moves it afterwards either.
          std::this_thread::sleep_for(500ms);
          // The loop above accepts the position as soon as it is right once; this catches a later
          // correction that moves the window away again.
          EXPECT_EQ(w->outer_position().value_or(PhysicalPosition{}), m.to) << m.how;
        }
      },
      240s);
}

// Only a composited screen shows a see-through window: without a compositor
// (the private session has none) its clear pixels would be black, so it takes
// the alpha visual only while the screen is composited, and is made again on
// the visual that fits when the compositing changes.
TEST_F(GtkBackendTest, TransparentWindowsGetAnAlphaVisualOnlyOnACompositedScreen) {
  handler_->pages["/index.html"] = page("report('ready', null);");
  WindowSpec clear = spec("clear", "index.html");
  clear.transparent = true;
  clear.title = "clear window";
  WindowSpec solid = spec("solid", "index.html");
  solid.title = "solid window";
  run(options({clear, solid}), [&](AppHandle& app) {
    handler_->wait_reports("ready", 2);
    bool composited = false;
    auto alpha_by_title = [&] {
      // Keyed by title, because GTK's toplevels know nothing of the backend's labels; windows
      // without a title are left out.
      std::map<std::string, bool> alpha;
      app.main_thread().call([&] {
        GList* tops = gtk_window_list_toplevels();
        for (GList* it = tops; it; it = it->next) {
          GtkWidget* w = GTK_WIDGET(it->data);
          const char* title = GTK_IS_WINDOW(w) ? gtk_window_get_title(GTK_WINDOW(w)) : nullptr;
          if (!title) continue;
          // Null on a screen that has no visual with alpha, and then no window counts as having
          // one.
          GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w));
          alpha[title] = rgba && gtk_widget_get_visual(w) == rgba;
          composited = gdk_screen_is_composited(gtk_widget_get_screen(w));
        }
        g_list_free(tops);
      });
      return alpha;
    };
    EXPECT_EQ(alpha_by_title(), (std::map<std::string, bool>{{"clear window", composited}, {"solid window", false}}));

    auto window = app.windows().get("clear");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(test_support::wait_for([&] { return window->is_visible().value_or(false); }));
    // Emits GDK's own signal by hand. The screen itself has not changed, so the window has to come
    // back visible and on the same kind of visual as before.
    app.main_thread().call([] { g_signal_emit_by_name(gdk_screen_get_default(), "composited-changed"); });
    EXPECT_TRUE(test_support::wait_for([&] { return window->is_visible().value_or(false); }))
        << "the window did not come back";
    EXPECT_EQ(alpha_by_title(), (std::map<std::string, bool>{{"clear window", composited}, {"solid window", false}}));
  });
}

TEST_F(GtkBackendTest, ClipboardTextRoundTripsAndDialogsAnswerOnce) {
  handler_->pages["/index.html"] = page("");
  run(options({spec("main", "index.html")}), [&](AppHandle& app) {
    ASSERT_TRUE(app.clipboard().write_text("剪贴板 text"));
    auto text = app.clipboard().read_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value_or(""), "剪贴板 text");

    // A message dialog answered with OK, then a file dialog cancelled: each
    // callback runs once, on the main thread.
    std::mutex m;
    std::vector<std::string> answers;
    app.dialogs().message(
        MessageDialogOptions{"title", "question", MessageKind::warning, MessageButtons::ok_cancel},
        [&](core::Result<bool> ok) {
          // The callbacks write on another thread than the one that polls the answers, so both
          // sides lock.
          std::lock_guard lock(m);
          // The thread is noted in the answer, so the final comparison also checks that the
          // callback ran on the main thread.
          answers.push_back(fmt::format("message {} {}", ok.value_or(false), app.main_thread().is_main_thread()));
        });
    app.dialogs().open(OpenDialogOptions{"pick", std::nullopt, false, true, {{"Markdown", {"md"}}}},
                       [&](core::Result<std::optional<std::vector<std::string>>> paths) {
                         std::lock_guard lock(m);
                         // Cancelling is a success without paths, not an error: the result has to
                         // hold a value, and that value has to be empty.
                         answers.push_back(fmt::format("open {}", paths && !paths->has_value()));
                       });
    // Answer them as a user would.
    auto respond_all = [&](gint response) {
      int answered = 0;
      app.main_thread().call([&] {
        GList* tops = gtk_window_list_toplevels();
        for (GList* it = tops; it; it = it->next) {
          if (GTK_IS_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
            // A file chooser is cancelled whatever response was asked for, since accepting it
            // would need a chosen file.
            gtk_dialog_response(GTK_DIALOG(it->data), GTK_IS_FILE_CHOOSER(it->data) ? GTK_RESPONSE_CANCEL : response);
            ++answered;
          }
        }
        g_list_free(tops);
      });
      return answered;
    };
    EXPECT_TRUE(eventually([&] {
      // Repeated in each poll, because one dialog may come up later than the other. It has to run
      // before the lock is taken: it waits for the main thread, where the dialogs' callbacks need
      // the same mutex.
      respond_all(GTK_RESPONSE_OK);
      std::lock_guard lock(m);
      return answers.size() == 2;
    }));
    // A callback that ran a second time would show up now and make the list longer than two.
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(m);
    // The dialogs may be answered in either order; sorted, `message` comes before `open`.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"message true true", "open true"}));
  });
}

// Windows that save one note take turns through the engine's lock manager: it must
// be there and shared by the pages of every window.
TEST_F(GtkBackendTest, EveryWindowsPagesShareOneLockManager) {
  // `hold` keeps the lock because its promise is settled by window.release and by nothing else.
  // `take` reports as soon as the lock is granted to it.
  handler_->pages["/index.html"] = page(R"(
    window.hold = () => navigator.locks.request('note-save:n1',
        () => new Promise((done) => { window.release = done; report('held', null); }));
    window.take = () => navigator.locks.request('note-save:n1', async () => report('taken', null));
    report('ready', typeof navigator.locks?.request);)");
  run(options({spec("one", "index.html"), spec("two", "index.html")}), [&](AppHandle& app) {
    auto ready = handler_->wait_reports("ready", 2);
    ASSERT_EQ(ready.size(), 2u);
    // The page reports the type of the request function, so an engine without a lock manager gives
    // `undefined` here instead of failing later without a clear reason.
    for (const Report& r : ready) EXPECT_EQ(r.body, R"("function")") << r.window;
    auto one = app.windows().get("one");
    auto two = app.windows().get("two");
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(one->eval("window.hold()"));
    // The lock must really be held before the other window asks for it; otherwise that one could
    // be first.
    ASSERT_EQ(handler_->wait_reports("held", 1).size(), 1u);
    ASSERT_TRUE(two->eval("window.take()"));
    EXPECT_TRUE(handler_->wait_reports("taken", 1, 500ms).empty()) << "taken while the other window held it";
    // Settles the holder's promise, which frees the lock and lets the waiting request of the other
    // window go ahead.
    ASSERT_TRUE(one->eval("window.release()"));
    auto taken = handler_->wait_reports("taken", 1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].window, "two");
  });
}

// The visible dialogs: title and the labels of their two buttons (cancel, accept).
std::vector<std::string> shown_dialogs(AppHandle& app) {
  // Filled on the main thread and read here afterwards, which works because call returns only when
  // the work is done.
  std::vector<std::string> out;
  app.main_thread().call([&] {
    GList* tops = gtk_window_list_toplevels();
    for (GList* it = tops; it; it = it->next) {
      if (!GTK_IS_DIALOG(it->data) || !gtk_widget_get_visible(GTK_WIDGET(it->data))) continue;
      GtkDialog* d = GTK_DIALOG(it->data);
      // Gives a dash where a dialog has no button for the response, so a missing button shows in
      // the comparison.
      auto label = [&](gint response) {
        GtkWidget* b = gtk_dialog_get_widget_for_response(d, response);
        return std::string(b && GTK_IS_BUTTON(b) ? gtk_button_get_label(GTK_BUTTON(b)) : "-");
      };
      const bool chooser = GTK_IS_FILE_CHOOSER(d);
      // File choosers answer with cancel and accept, the question with no and yes, so the pair of
      // responses depends on the kind of dialog. A line then reads `Export the note: Cancel /
      // Save`.
      out.push_back(fmt::format("{}: {} / {}", gtk_window_get_title(GTK_WINDOW(d)),
                                label(chooser ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_NO),
                                label(chooser ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_YES)));
    }
    g_list_free(tops);
  });
  // GTK's order of toplevels is not the tests' concern, so the lines are sorted for comparison.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(GtkBackendTest, FileDialogsAndThePagesFileInputShowTheInterfacesTitleAndButtons) {
  handler_->pages["/index.html"] = page(R"(
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.accept = 'image/*';
    document.body.appendChild(input);
    window.pick = () => input.click();
    report('ready', null);)");
  BackendOptions o = options({spec("main", "index.html")});
  // A file input in a page has no place for a title or button texts of its own, so the backend
  // gets them from this callback.
  o.file_input_texts = [] { return FileInputTexts{"選擇檔案", {"開啟", "取消"}}; };
  run(std::move(o), [&](AppHandle& app) {
    handler_->wait_reports("ready", 1);
    auto w = app.windows().get("main");
    ASSERT_TRUE(w);
    // Counts the callbacks of the three dialogs asked for through the API; the page's own file
    // input has no callback here.
    std::atomic<int> answered = 0;
    app.dialogs().open(OpenDialogOptions{"匯入筆記", std::nullopt, false, false, {}, {"開啟_md", "取消"}},
                       [&](auto) { ++answered; });
    app.dialogs().save(SaveDialogOptions{"Export the note", std::nullopt, {}, {"Save", "Cancel"}},
                       [&](auto) { ++answered; });
    app.dialogs().message(
        MessageDialogOptions{"轉換", "確定？", MessageKind::info, MessageButtons::yes_no, {"是", "否"}},
        [&](auto) { ++answered; });
    // The page's own file input, opened as a click would.
    ASSERT_TRUE(w->eval("window.pick()"));
    std::vector<std::string> shown;
    // Keeps the last reading in `shown`, so the comparison below can tell what was there even if
    // fewer than four dialogs came.
    EXPECT_TRUE(eventually([&] { return (shown = shown_dialogs(app)).size() == 4; }, 10s));
    // GTK takes a single underscore in a button's label as the mark of its shortcut key. The name
    // with `_md` must therefore reach the button with the underscore doubled to be shown as
    // written.
    EXPECT_EQ(shown, (std::vector<std::string>{"Export the note: Cancel / Save", "匯入筆記: 取消 / 開啟__md",
                                               "轉換: 否 / 是", "選擇檔案: 取消 / 開啟"}));
    app.main_thread().call([&] {
      GList* tops = gtk_window_list_toplevels();
      for (GList* it = tops; it; it = it->next) {
        if (GTK_IS_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
          gtk_dialog_response(GTK_DIALOG(it->data),
                              GTK_IS_FILE_CHOOSER(it->data) ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_NO);
        }
      }
      g_list_free(tops);
    });
    // Four dialogs close but three callbacks are counted, and none may be left on the screen.
    EXPECT_TRUE(eventually([&] { return answered == 3 && shown_dialogs(app).empty(); }));
  });
}

// ---- Desktop services on the session bus ----

// A D-Bus service on the test session's bus, answering on a thread of its own
// so that calls made from the main thread cannot wait on themselves.
class FakeBusService {
 public:
  // What the service was asked, kept for the test to compare.
  struct Call {
    std::string method;
    std::string args;  // GVariant text form
  };
  // Answers a call with its reply (nullptr: an empty reply).
  using Answer = std::function<GVariant*(const std::string& method)>;

  // Starts the service's thread and waits up to 10 s for the outcome, so a test can call the
  // service as soon as the constructor returns and ready() is true. The thread starts in the body,
  // when all members exist, those declared after thread_ included.
  FakeBusService(std::string name, std::string path, std::string xml, Answer answer)
      : name_(std::move(name)), path_(std::move(path)), xml_(std::move(xml)), answer_(std::move(answer)) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 10s, [&] { return state_ != State::starting; });
  }
  ~FakeBusService() {
    if (loop_) g_main_loop_quit(loop_);
    // Joined before the members are destroyed, because the service's thread uses them up to its
    // end.
    if (thread_.joinable()) thread_.join();
  }
  // False when there is no session bus, when the name could not be owned or when that took too
  // long; the tests then skip.
  bool ready() {
    std::lock_guard lock(mutex_);
    return state_ == State::owned;
  }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  enum class State { starting, owned, failed };

  void serve() {
    // A context of its own, made the thread's default before anything is registered, has GLib
    // deliver the method calls and the name callbacks on this thread and not on the application's
    // main loop.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A connection separate from the process's shared one, so it can be closed below without
    // touching the application's. The message-bus flag makes GLib introduce itself to the bus,
    // which it needs before it can own a name.
    GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                         address,
                                         GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                         nullptr, nullptr, nullptr)
                                   : nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
    guint owner = 0;
    if (bus && node) {
      // The unary plus turns each lambda without captures into the plain function pointer that the
      // C interface takes; the object comes in through `data`.
      static const GDBusInterfaceVTable vtable{
          +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
              GDBusMethodInvocation* invocation, gpointer data) {
            auto* self = static_cast<FakeBusService*>(data);
            gchar* text = g_variant_print(params, FALSE);
            {
              // The lock covers just the list and is free again before answer_ runs.
              std::lock_guard lock(self->mutex_);
              self->calls_.push_back(Call{method, text});
            }
            g_free(text);
            // A null answer is a valid reply for a method without results. A new variant is handed
            // over to the call, so nothing is freed here.
            g_dbus_method_invocation_return_value(invocation, self->answer_(method));
          },
          nullptr,
          nullptr,
          {}};
      // The object is registered before the name is asked for, so whoever sees the name on the bus
      // also finds the object. Just the first interface of the XML is served.
      g_dbus_connection_register_object(bus, path_.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr);
      owner = g_bus_own_name_on_connection(
          bus, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
          +[](GDBusConnection*, const gchar*, gpointer data) { static_cast<FakeBusService*>(data)->set(State::owned); },
          +[](GDBusConnection*, const gchar*, gpointer data) {
            static_cast<FakeBusService*>(data)->set(State::failed);
          },
          this, nullptr);
      // Stays here serving calls until the destructor ends the loop. The constructor is woken from
      // inside it, by the two name callbacks.
      g_main_loop_run(loop_);
    } else {
      set(State::failed);
    }
    // `owner` is still 0 when there was no bus or the XML could not be read, and then there is no
    // name to give back.
    if (owner) g_bus_unown_name(owner);
    if (node) g_dbus_node_info_unref(node);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void set(State s) {
    std::lock_guard lock(mutex_);
    // A late `owned` cannot replace a failure, but a failure replaces `owned`: losing the name
    // afterwards makes ready() false.
    if (state_ == State::starting || s == State::failed) state_ = s;
    cv_.notify_all();
  }

  std::string name_, path_, xml_;
  Answer answer_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  // Guards state_ and calls_, which the service's thread writes and the test's threads read; cv_
  // tells the constructor that state_ has changed.
  std::mutex mutex_;
  std::condition_variable cv_;
  State state_ = State::starting;
  std::vector<Call> calls_;
};

TEST_F(GtkBackendTest, RevealAsksTheFileManagerToShowTheItemSelected) {
  FakeBusService manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         R"(<node><interface name="org.freedesktop.FileManager1">
                              <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
                            </interface></node>)",
                         [](const std::string&) { return nullptr; });
  if (!manager.ready()) GTEST_SKIP() << "no session bus for the test";
  test_support::TempDir tmp("reveal");
  const std::filesystem::path& dir = tmp.path();
  std::filesystem::path file = dir / "a b.md";
  { std::ofstream(file) << "x"; }
  handler_->pages["/index.html"] = page("");
  run(options({}), [&](AppHandle& app) {
    ASSERT_TRUE(app.opener().reveal_item_in_dir(file));
    // Read without waiting, so reveal_item_in_dir must not return before the file manager has been
    // called.
    auto calls = manager.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "ShowItems");
    // The space in the file's name is percent-encoded in the address. The second argument, the
    // startup id, is empty.
    EXPECT_EQ(calls[0].args, fmt::format("(['file://{}/a%20b.md'], '')", dir.string()));

    auto missing = app.opener().reveal_item_in_dir(dir / "gone.md");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, core::kFrameworkErrorCode);
    EXPECT_EQ(manager.calls().size(), 1u) << "nothing is shown for a missing item";
  });
}

TEST_F(GtkBackendTest, NotificationsReachTheNotificationServer) {
#if !defined(ZV_HAVE_LIBNOTIFY)
  // Leaves the test at once; the rest is still compiled, so it keeps building without the library.
  GTEST_SKIP() << "built without libnotify";
#endif
  FakeBusService server("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        R"(<node><interface name="org.freedesktop.Notifications">
           <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
             <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
             <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
           <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
             <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
           <method name="GetCapabilities"><arg type="as" direction="out"/></method>
         </interface></node>)",
                        [](const std::string& method) -> GVariant* {
                          // The replies have to match the signatures in the XML above; for this
                          // method that is one unsigned number, the notification's id.
                          if (method == "Notify") return g_variant_new("(u)", 7u);
                          if (method == "GetServerInformation")
                            return g_variant_new("(ssss)", "fake", "zv", "1", "1.2");
                          // `@as` states the type of the array, and the comma before the bracket
                          // makes a tuple of one element, the form a reply must have.
                          return g_variant_new_parsed("(@as ['body'],)");
                        });
  if (!server.ready()) GTEST_SKIP() << "no session bus for the test";
  handler_->pages["/index.html"] = page("");
  run(options({}), [&](AppHandle& app) {
    ASSERT_TRUE(app.notifier().notify("待办提醒", "买牛奶"));
    std::string notify;
    // The library may also ask for the server's information or capabilities, so the call of
    // interest is searched for and not taken by its place.
    for (const auto& c : server.calls()) {
      if (c.method == "Notify") notify = c.args;
    }
    // The compared part is the application's name, taken from the backend's identifier, then 0 for
    // no earlier notification to replace, no icon, the title and the text. What follows is left
    // open.
    EXPECT_TRUE(notify.starts_with("('com.corvanta.test', 0, '', '待办提醒', '买牛奶',")) << notify;
  });
}

// ---- Main thread ----

TEST_F(GtkBackendTest, TimersRunOnceOnTheMainThreadAfterTheirDelayAndCancelledOnesNever) {
  handler_->pages["/index.html"] = page("");
  run(options({}), [&](AppHandle& app) {
    MainThread& main = app.main_thread();
    // The driver runs on a thread of its own, which makes the checks of the callbacks' thread
    // below meaningful.
    EXPECT_FALSE(main.is_main_thread());
    using Clock = std::chrono::steady_clock;
    struct Ran {
      int id;
      std::chrono::milliseconds after;
      bool on_main;
    };
    std::mutex m;
    std::vector<Ran> ran;
    auto start = Clock::now();
    // Makes a callback that records its number, the time since `start` and whether it runs on the
    // main thread. `id` is copied because the parameter is gone by the time the callback runs.
    auto mark = [&](int id) {
      return [&, id] {
        std::lock_guard lock(m);
        ran.push_back(Ran{id, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start),
                          app.main_thread().is_main_thread()});
      };
    };
    const std::map<int, std::chrono::milliseconds> delays{{1, 10ms}, {2, 60ms}, {3, 90ms}};
    for (const auto& [id, delay] : delays) main.post_after(delay, mark(id));
    // Would run at 50 ms, in the middle of the others, and add 99 to the list. The second cancel
    // of the same timer must have no effect.
    TimerId cancelled = main.post_after(50ms, mark(99));
    main.cancel_timer(cancelled);
    main.cancel_timer(cancelled);
    main.post(mark(0));
    // Well past the longest delay of 90 ms, so a timer that ran twice or in spite of being
    // cancelled would have been recorded by now.
    std::this_thread::sleep_for(400ms);
    bool ran_on_main = false;
    EXPECT_TRUE(main.call([&] { ran_on_main = app.main_thread().is_main_thread(); }));
    EXPECT_TRUE(ran_on_main);
    std::lock_guard lock(m);
    // A multiset keeps duplicates, so a timer that ran twice fails the comparison with 0, 1, 2, 3.
    // Number 0 is the plain post, which has no delay to check.
    std::multiset<int> ids;
    for (const Ran& r : ran) {
      ids.insert(r.id);
      EXPECT_TRUE(r.on_main) << r.id;
      if (auto d = delays.find(r.id); d != delays.end()) {
        // Just the lower bound is checked: a busy machine may run a timer late, but it must not
        // run early.
        EXPECT_GE(r.after, d->second) << r.id;
      }
    }
    EXPECT_EQ(ids, (std::multiset<int>{0, 1, 2, 3}));
  });
}

TEST_F(GtkBackendTest, TheLoopEndsWithTheStatusOfExitOrOfAFailedSetup) {
  struct Case {
    const char* name;
    bool exit_before_run;
    std::function<core::Status(AppHandle&)> setup;
    int status;
  };
  // The exit may come before the loop, during set-up or from a task on the runtime, and run must
  // give back the status it was called with. A set-up that returns an error gives 101 instead.
  const std::vector<Case> cases{
      {"exit before the loop", true, [](AppHandle&) -> core::Status { return {}; }, 5},
      {"exit from set-up", false,
       [](AppHandle& app) -> core::Status {
         app.exit(7);
         return {};
       },
       7},
      {"exit from a task", false,
       [](AppHandle& app) -> core::Status {
         app.runtime().spawn([&app] { app.exit(9); });
         return {};
       },
       9},
      {"failed set-up", false,
       [](AppHandle&) -> core::Status { return std::unexpected(core::new_app_error("desktop", "no tray")); }, 101},
  };
  for (const Case& c : cases) {
    // Goes without the fixture's run(), because the set-up and its status are what is tested here.
    auto backend = create_gtk_backend(options({}));
    ASSERT_TRUE(backend) << c.name;
    // No loop exists yet, so the request has to be remembered: run must return 5 and not start a
    // loop that nobody would end.
    if (c.exit_before_run) (*backend)->app().exit(c.status);
    int status = (*backend)->run([&](AppHandle& app) -> core::Status {
      // If a case's exit were lost, this ends the loop after 10 s with -1, which fails the check
      // of the status instead of hanging the test.
      app.main_thread().post_after(10s, [&app] { app.exit(-1); });
      return c.setup(app);
    });
    EXPECT_EQ(status, c.status) << c.name;
  }
}

// The loop's end (a quit, the session's end) leaves no window on the screen and
// does not wait for blocking work still under way (a sync run waiting on a slow
// server): the process ends without it. Only the backend's destruction waits.
TEST_F(GtkBackendTest, TheLoopsEndWaitsForNoBlockingWorkAndLeavesNoWindow) {
  auto backend = create_gtk_backend(options({spec("main", "zv://localhost/index.html")}));
  ASSERT_TRUE(backend) << core::to_string(backend.error());
  // Shared with the blocking task, which is still running after the loop has ended.
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point asked;
  int status = (*backend)->run([&](AppHandle& app) -> core::Status {
    app.runtime().spawn_blocking([release] {
      // 3000 rounds of 10 ms are about 30 s, far more than the 3 s allowed below, so waiting for
      // the work could not go unnoticed. The limit still lets it end by itself.
      for (int i = 0; i < 3000 && !release->load(); ++i) std::this_thread::sleep_for(10ms);
    });
    // The delay lets the window come up and the blocking work begin. The time is taken just before
    // the exit, so what is measured is the end of the loop alone.
    app.main_thread().post_after(300ms, [&app, &asked] {
      asked = std::chrono::steady_clock::now();
      app.exit(0);
    });
    return {};
  });
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, 3s) << "the end waited for the blocking work";
  // The backend still exists here, so it was the end of the loop and not the destruction that
  // removed the window.
  EXPECT_EQ((*backend)->app().windows().get("main"), nullptr) << "the window stayed after the loop ended";
  // Has to happen before `backend` goes out of scope, since its destruction does wait for the work
  // and would take the rest of the 30 s.
  release->store(true);
}

// ---- The screen ----

using test::ScreenShot;

std::optional<ScreenShot> shoot(PhysicalPosition at, PhysicalSize size) {
  return test::shoot_screen(at.x, at.y, static_cast<int>(size.width), static_cast<int>(size.height));
}

TEST_F(GtkBackendTest, ThePageReachesTheScreen) {
  // Two flat colours that meet at the middle make both halves easy to check. The report comes from
  // the second of two nested animation frames, so at least one frame was due before it.
  handler_->pages["/index.html"] =
      page("requestAnimationFrame(() => requestAnimationFrame(() => report('painted', null)));",
           "html,body{margin:0;height:100%} body{background:linear-gradient(to right,rgb(230,200,40) "
           "50%,rgb(20,30,120) 50%)}");
  WindowSpec s = spec("main", "index.html");
  s.position = LogicalPosition{100, 80};
  // Without a frame, all of the window's area is the page.
  s.decorations = false;
  run(options({s}), [&](AppHandle& app) {
    ASSERT_EQ(handler_->wait_reports("painted", 1).size(), 1u);
    auto w = app.windows().get("main");
    ASSERT_TRUE(w);
    std::optional<ScreenShot> shot;
    // The compositor of the web view may need a few frames after the page's own.
    EXPECT_TRUE(eventually([&] {
      auto pos = w->inner_position();
      auto size = w->inner_size();
      // Position or size may not be known yet; the next poll asks again.
      if (!pos || !size) return false;
      app.main_thread().call([&] { shot = shoot(*pos, *size); });
      // A blank window is one colour and has a variance near zero, while the bright and the dark
      // half together give a large one. So this waits until the page's picture is really on the
      // screen.
      return shot && shot->variance > 1000;
    }));
    ASSERT_TRUE(shot);
    EXPECT_GT(shot->variance, 1000) << "mean " << shot->mean;
    // Allows each channel a difference of 12: for a wanted 230, values from 218 to 242 pass.
    auto near = [](std::array<int, 3> c, std::array<int, 3> want) {
      for (int i = 0; i < 3; ++i) {
        if (std::abs(c[i] - want[i]) > 12) return false;
      }
      return true;
    };
    EXPECT_TRUE(near(shot->left, {230, 200, 40})) << shot->left[0] << "," << shot->left[1] << "," << shot->left[2];
    EXPECT_TRUE(near(shot->right, {20, 30, 120})) << shot->right[0] << "," << shot->right[1] << "," << shot->right[2];
  });
}

// The environment of each web process that this process started, by pid.
std::vector<std::string> web_process_environments() {
  std::vector<std::string> out;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    // The stat file starts with the pid, the name in brackets, the state and the parent's pid.
    // Linux keeps 15 characters of a name, so `WebKitWebProcess` appears without its last letter.
    // Folders that are no process, or whose process has just ended, fail to read and are passed
    // over.
    std::string pid, name, state, parent;
    if (!(stat >> pid >> name >> state >> parent) || parent != self || name != "(WebKitWebProces)") continue;
    std::ifstream env(entry.path() / "environ", std::ios::binary);
    // The entries are separated by zero bytes, so the file is taken whole as bytes and not line by
    // line.
    out.emplace_back(std::istreambuf_iterator<char>(env), std::istreambuf_iterator<char>());
  }
  return out;
}

// The web processes optimise only code that stays hot: they get the script
// engine's options from this process's environment.
TEST_F(GtkBackendTest, TheWebProcessesGetTheScriptEngineOptions) {
  handler_->pages["/index.html"] = page("report('ready', null);");
  run(options({spec("main", "index.html")}), [&](AppHandle&) {
    ASSERT_EQ(handler_->wait_reports("ready", 1).size(), 1u);
    // Read while the loop still runs, because the web processes are there only as long as their
    // windows.
    const auto environments = web_process_environments();
    ASSERT_FALSE(environments.empty()) << "no web process of this test found";
    for (const std::string& env : environments) {
      for (const auto& d : gtk::kScriptEngineDefaults) {
        const std::string pair = std::string(d.name) + "=" + std::string(d.value);
        EXPECT_NE(("\0" + env).find("\0" + pair + '\0'), std::string::npos) << pair;
      }
    }
  });
}

TEST(ScriptEngineTest, DefaultsFillOnlyWhatTheEnvironmentLacks) {
  test_support::ScopedEnv env;
  env.set("ZV_TEST_ENGINE_SET", "7");
  // An empty value counts as set and must stay empty, so the decision goes by presence and not by
  // length.
  env.set("ZV_TEST_ENGINE_EMPTY", "");
  env.set("ZV_TEST_ENGINE_UNSET", std::nullopt);
  const gtk::EnvDefault defaults[] = {
      {"ZV_TEST_ENGINE_SET", "1"}, {"ZV_TEST_ENGINE_EMPTY", "2"}, {"ZV_TEST_ENGINE_UNSET", "3"}};
  gtk::set_env_defaults(defaults);
  EXPECT_STREQ(std::getenv("ZV_TEST_ENGINE_SET"), "7");
  EXPECT_STREQ(std::getenv("ZV_TEST_ENGINE_EMPTY"), "");
  EXPECT_STREQ(std::getenv("ZV_TEST_ENGINE_UNSET"), "3");
}

// ---- Pure helpers ----

struct TargetCase {
  const char* uri;
  const char* target;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.uri; }

class RequestTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(RequestTargetTest, KeepsPathAndQueryEncodedAndDropsTheFragment) {
  EXPECT_EQ(gtk::request_target(GetParam().uri), GetParam().target);
}

// An address without a path gives `/`, also in front of a query. Escapes stay as they were sent,
// since decoding `%2F` would add a separator to the path. A fragment is cut off, and an address
// without a host part still gets its leading slash.
INSTANTIATE_TEST_SUITE_P(Uris, RequestTargetTest,
                         ::testing::Values(TargetCase{"zv://localhost/index.html?view=tile&noteId=a",
                                                      "/index.html?view=tile&noteId=a"},
                                           TargetCase{"zv://localhost", "/"}, TargetCase{"zv://localhost/", "/"},
                                           TargetCase{"zv://localhost?x=1", "/?x=1"},
                                           TargetCase{"zv://localhost/__zv/asset/%2Fhome%2Fa%20b.png#frag",
                                                      "/__zv/asset/%2Fhome%2Fa%20b.png"},
                                           TargetCase{"zindle-img://localhost/images/n/x.png", "/images/n/x.png"},
                                           TargetCase{"zindle-img:images/n/x.png", "/images/n/x.png"}));

struct PatternCase {
  const char* extension;
  const char* pattern;
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.extension; }

class FilterPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(FilterPatternTest, MatchesTheExtensionInAnyCase) {
  EXPECT_EQ(gtk::case_insensitive_pattern(GetParam().extension), GetParam().pattern);
}

// Every letter becomes a pair such as `[mM]`, while digits and dots stay. Brackets have a meaning
// in a pattern, so each is put into a set of its own: `a[1]` becomes `[aA][[]1[]]`, which matches
// the brackets themselves.
INSTANTIATE_TEST_SUITE_P(Extensions, FilterPatternTest,
                         ::testing::Values(PatternCase{"md", "*.[mM][dD]"}, PatternCase{"MP3", "*.[mM][pP]3"},
                                           PatternCase{"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
                                           PatternCase{"a[1]", "*.[aA][[]1[]]"}));

// A machine without a GPU draws its pages on the CPU; only a DRM render node
// counts as a GPU (a card node alone is a display without rendering).
TEST(RenderNodeTest, OnlyARenderNodeWithItsNumberCountsAsAGpu) {
  struct Case {
    std::vector<const char*> entries;
    bool gpu;
  };
  // `renderD` lacks its number and `renderDx1` has a letter where the number should begin, so
  // neither counts; `renderD128` does, also next to a card node.
  const Case cases[] = {
      {{}, false},          {{"card0", "by-path"}, false}, {{"card0", "renderD128"}, true},
      {{"renderD"}, false}, {{"renderDx1"}, false},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir("dri");
    // These are ordinary files, so has_render_node has to go by the names and not by the kind of
    // file.
    for (const char* e : c.entries) std::ofstream(dir.path() / e).put('\n');
    EXPECT_EQ(gtk::has_render_node(dir.path()), c.gpu) << (c.entries.empty() ? "empty" : c.entries.back());
  }
  test_support::TempDir dir("dri");
  // A machine without the folder has no GPU to draw with; that is an answer and not an error.
  EXPECT_FALSE(gtk::has_render_node(dir.path() / "missing"));
}

}  // namespace
}  // namespace zv::platform

#endif  // ZV_HAVE_GTK
