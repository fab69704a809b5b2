// The desktop application end to end on a private X server: the GTK backend
// shows the main window with the embedded interface, whose page invokes
// commands through the real request handler and command table, receives host
// events through its bridge, and reaches the screen.
#if defined(ZV_HAVE_GTK)

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/bridge_handler.h"
#include "app/commands.h"
#include "app/context.h"
#include "app/quit_save.h"
#include "config/app_paths.h"
#include "config/settings_file.h"
#include "core/json/json.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/quit.h"
#include "desktop/shell/shell_shortcuts.h"
#include "desktop/shell/shell_state.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/dialog_windows.h"
#include "desktop/windows/main_window.h"
#include "desktop/windows/window_factory.h"
#include "platform/backend.h"
#include "platform/screen_shot.h"
#include "platform/x_session.h"
#include "services/images/image_scheme.h"
#include "services/notes/ops.h"
#include "support/file_text.h"
#include "support/keeping_recycle_bin.h"
#include "support/loop_driver.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "updater/state/updater_state.h"

namespace zv::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Page script that makes a new rich-text note from the new-note menu and puts
// the focus in its editor, leaving `wait`, `find` and `surface` for the rest of
// the script.
constexpr std::string_view kNewRichNote = R"(
  const wait = () => new Promise((done) => setTimeout(done, 100));
  const find = async (selector) => {
    let found;
    while (!(found = document.querySelector(selector))) await wait();
    return found;
  };
  (await find('[data-new-note]')).click();
  (await find('[data-new-note-kind="html"]')).click();
  const surface = await find('[data-rich-surface="true"]');
  await wait();
  surface.focus();)";

struct Invoked {
  std::string command;
  std::string window;
  int status = 0;
  std::string body;
};

// The real handler, with a record of every invoke and its answer, and one
// extra path, /report/NAME, through which scripts the test runs in the page
// hand values back.
class RecordingHandler final : public platform::RequestHandler {
 public:
  explicit RecordingHandler(std::shared_ptr<platform::RequestHandler> real) : real_(std::move(real)) {}

  void handle(platform::AppHandle& app, platform::WebRequest req, platform::WebResponder respond) override {
    if (req.target.starts_with("/report/")) {
      respond(platform::WebResponse{204, {}, ""});
      std::lock_guard lock(mutex_);
      reports_.emplace_back(req.target.substr(8), req.body);
      cv_.notify_all();
      return;
    }
    if (!req.target.starts_with("/__zv/invoke/")) return real_->handle(app, std::move(req), std::move(respond));
    std::string command = req.target.substr(13);
    std::string window = req.window_label;
    auto self = this;
    real_->handle(app, std::move(req), [self, command, window, respond = std::move(respond)](platform::WebResponse r) {
      {
        std::lock_guard lock(self->mutex_);
        self->invoked_.push_back(Invoked{command, window, r.status, r.body});
        self->cv_.notify_all();
      }
      respond(std::move(r));
    });
  }

  std::optional<Invoked> wait_invoked(std::string_view command, std::chrono::milliseconds timeout = 60s) {
    std::unique_lock lock(mutex_);
    std::optional<Invoked> found;
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& i : invoked_) {
        if (i.command == command) found = i;
      }
      return found.has_value();
    });
    return found;
  }

  // How many times the page of `window` invoked `command`.
  std::size_t count_invoked(std::string_view command, std::string_view window) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(invoked_.begin(), invoked_.end(), [&](const Invoked& i) {
      return i.command == command && i.window == window;
    }));
  }

  // Whether the page of this window invoked any command within the timeout.
  bool wait_invoked_by(std::string_view window, std::chrono::milliseconds timeout = 60s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      return std::any_of(invoked_.begin(), invoked_.end(), [&](const Invoked& i) { return i.window == window; });
    });
  }

  void clear_reports() {
    std::lock_guard lock(mutex_);
    reports_.clear();
  }

  std::size_t report_count(std::string_view name) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(reports_.begin(), reports_.end(), [&](const auto& r) { return r.first == name; }));
  }
  // Whether more than `seen` reports of this name arrived within the timeout.
  bool wait_more_reports(std::string_view name, std::size_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      return static_cast<std::size_t>(std::count_if(reports_.begin(), reports_.end(),
                                                    [&](const auto& r) { return r.first == name; })) > seen;
    });
  }

  // The newest report of this name that satisfies `ok`, waiting for it.
  std::optional<json::Value> wait_report(std::string_view name, const std::function<bool(const json::Value&)>& ok,
                                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<json::Value> found;
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& [n, body] : reports_) {
        if (n != name) continue;
        auto v = json::parse(body);
        if (v && ok(*v)) found = *v;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  std::shared_ptr<platform::RequestHandler> real_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Invoked> invoked_;
  std::vector<std::pair<std::string, std::string>> reports_;
};

// Reports the page's state as /report/state until `until` (a JS expression)
// holds; the driver waits for the matching report, as long as the test runs.
std::string probe(std::string_view until) {
  return fmt::format(R"((function () {{
    const tick = () => {{
      const state = {{
        rendered: (document.getElementById('root') || {{childElementCount: 0}}).childElementCount,
        theme: document.documentElement.getAttribute('data-theme'),
        text: document.body ? document.body.innerText : ''
      }};
      fetch('/report/state', {{method: 'POST', body: JSON.stringify(state)}});
      if (!({})) setTimeout(tick, 100);
    }};
    tick();
  }})())",
                     until);
}

// The page's paint message: once the interface has rendered, its fonts have
// loaded, its transitions (the theme's fade, a toast's entry) have ended and
// two frames have been drawn since, it posts /report/painted with the number
// of this request.
std::string paint_probe(int request) {
  return fmt::format(R"((async function () {{
    const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
    while (!document.getElementById('root') || document.getElementById('root').childElementCount === 0) await frame();
    await document.fonts.ready;
    const settling = document.getAnimations().filter((a) => a.effect && a.effect.getComputedTiming().endTime !== Infinity);
    await Promise.all(settling.map((a) => a.finished.catch(() => null)));
    await frame();
    await frame();
    fetch('/report/painted', {{method: 'POST', body: JSON.stringify({{request: {}}})}});
  }})())",
                     request);
}

// Sends a host event until the page shows its effect (`until`, a JS
// expression over the probe's state; `ok`, the same test of a report). A page
// that has not registered its listener yet misses an event, so every report
// of the page that does not show the effect yet is answered by sending the
// event again; the page's reports pace the sending.
bool deliver_until(platform::Window& main, RecordingHandler* handler, const std::function<void()>& send,
                   std::string_view until, const std::function<bool(const json::Value&)>& ok) {
  handler->clear_reports();
  if (!main.eval(probe(until))) return false;
  for (;;) {
    const std::size_t seen = handler->report_count("state");
    send();
    if (!handler->wait_more_reports("state", seen, 60s)) return false;
    if (handler->wait_report("state", ok, 0ms)) return true;
  }
}

// Luminance statistics of the whole screen; zero when it cannot be read.
test::ScreenShot screen_stats() { return test::shoot_whole_screen().value_or(test::ScreenShot{}); }

// The steps, on a thread of their own while the loop runs.
void drive(platform::AppHandle& app, RecordingHandler* handler) {
  auto main = app.windows().get("main");
  if (!main) {
    ADD_FAILURE() << "no main window";
    return;
  }
  EXPECT_FALSE(main->is_visible().value_or(true)) << "the main window starts hidden";
  test::ScreenShot before;
  app.main_thread().call([&] { before = screen_stats(); });

  ASSERT_TRUE(main->show());
  ASSERT_TRUE(main->set_focus());

  // The page's start-up reads the settings through the bridge.
  auto config = handler->wait_invoked("config_get");
  if (!config) {
    ADD_FAILURE() << "the page never invoked config_get";
    return;
  }
  EXPECT_EQ(config->window, "main");
  EXPECT_EQ(config->status, 200) << config->body;
  auto settings = json::parse(config->body);
  ASSERT_TRUE(settings && settings->is_object()) << config->body;
  EXPECT_TRUE(settings->find("closeToTray")) << config->body;

  auto rendered = [](const json::Value& v) { return v.find("rendered")->as_double() > 0; };
  ASSERT_TRUE(main->eval(probe("state.rendered > 0")));
  EXPECT_TRUE(handler->wait_report("state", rendered, 60s)) << "the interface did not render";

  // Answers of every size come through the page's bridge: the first start's guide
  // note is made and the note list shows it.
  const std::string guide = "云端同步说明";
  ASSERT_TRUE(main->eval(probe(fmt::format("state.text.includes('{}')", guide))));
  EXPECT_TRUE(handler->wait_report(
      "state", [&](const json::Value& v) { return v.find("text")->as_string().find(guide) != std::string::npos; }, 60s))
      << "the note list did not show the guide note";

  // Host events reach the page's listeners through its bridge. The light
  // theme comes last: the screen is judged in it below.
  for (const char* theme : {"dark", "light"}) {
    json::Value payload = json::Value::object();
    payload.set("theme", theme);
    payload.set("locale", "zh-CN");
    EXPECT_TRUE(deliver_until(
        *main, handler, [&] { app.emit_all("config-changed", payload); }, fmt::format("state.theme === '{}'", theme),
        [&](const json::Value& v) { return v.find("theme")->is_string() && v.find("theme")->as_string() == theme; }))
        << "config-changed did not apply the theme " << theme;
  }
  const std::string notice = "已清理 3 张没被笔记用到的图片";
  EXPECT_TRUE(deliver_until(
      *main, handler, [&] { app.emit_to("main", "images-pruned", json::Value(std::int64_t{3})); },
      fmt::format("state.text.includes('{}')", notice),
      [&](const json::Value& v) { return v.find("text")->as_string().find(notice) != std::string::npos; }))
      << "the pruned-images notice did not show";

  // What the user sees: the screen was blank before and is not now. The
  // screen is read after the page says it has painted; the X server may show a
  // frame a little after the page drew it, so each further look waits for the
  // page's next paint, never for a fixed time (a loaded machine paints late).
  test::ScreenShot after;
  for (int request = 0; request < 50 && after.variance <= 500; ++request) {
    ASSERT_TRUE(main->eval(paint_probe(request)));
    auto painted = handler->wait_report(
        "painted", [&](const json::Value& v) { return v.find("request")->as_double() == request; }, 60s);
    ASSERT_TRUE(painted) << "the page never reported its paint";
    app.main_thread().call([&] { after = screen_stats(); });
  }
  EXPECT_LT(before.variance, 1.0) << "the screen was not empty before the window showed";
  EXPECT_GT(after.variance, 500) << "mean " << after.mean;
}

class GtkMainWindowTest : public ::testing::Test {
 protected:
  void type_then_end(bool whole_session);
  void SetUp() override {
    auto& x = test::XSession::get();
    if (!x.ok()) GTEST_SKIP() << "no X server for the GTK backend: " << x.why_not();
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "config");
    env_.set("ZINDLE_VELLIX_DATA_DIR", (root_ / "data").string());
    env_.set("ZINDLE_VELLIX_CONFIG_DIR", (root_ / "config").string());
  }
  // The application's own handler, as the normal run builds it.
  std::shared_ptr<RecordingHandler> handler_for_app() {
    auto ctx = build_app_context();
    if (!ctx) {
      ADD_FAILURE() << core::to_string(ctx.error());
      return nullptr;
    }
    main_window_ = ctx->main_window;
    BridgeOptions bridge;
    bridge.table = std::make_shared<const CommandTable>(build_command_table());
    bridge.assets = ctx->assets;
    bridge.theme_script_hash = ctx->theme_script_hash;
    bridge.schemes.emplace(std::string(services::kImageScheme), [](const platform::WebRequest& request) {
      return services::handle_img_request(request, "zv://localhost");
    });
    return std::make_shared<RecordingHandler>(std::make_shared<BridgeHandler>(std::move(bridge)));
  }

  // One run of the application with its own handler on the GTK backend:
  // `drive` on a thread of its own, the loop ending after it (or, with a
  // failure, after `limit`). The run's status.
  int run_driven(std::chrono::seconds limit, const std::function<void(platform::AppHandle&, RecordingHandler*)>& drive,
                 const std::function<void(platform::AppHandle&)>& manage = {}) {
    auto handler = handler_for_app();
    if (!handler) return -1;
    auto backend = platform::create_gtk_backend(options(handler));
    if (!backend) {
      ADD_FAILURE() << core::to_string(backend.error());
      return -1;
    }
    std::thread driver;
    int status = (*backend)->run([&](platform::AppHandle& app) -> core::Status {
      if (manage) manage(app);
      app.main_thread().post_after(limit, [&app] {
        ADD_FAILURE() << "the test did not finish in time";
        app.exit(3);
      });
      driver = std::thread([&app, &drive, handler] {
        drive(app, handler.get());
        app.exit(0);
      });
      return {};
    });
    if (driver.joinable()) driver.join();
    return status;
  }

  platform::BackendOptions options(std::shared_ptr<RecordingHandler> handler) {
    platform::BackendOptions o;
    o.identifier = "com.corvanta.test";
    o.windows.push_back(main_window_);
    o.handler = std::move(handler);
    o.schemes.push_back(std::string(services::kImageScheme));
    return o;
  }

  test_support::TempDir tmp_{"gtk-app"};
  fs::path root_ = tmp_.path();
  test_support::ScopedEnv env_;
  platform::WindowSpec main_window_;
};

TEST_F(GtkMainWindowTest, ShowsTheInterfaceWhichInvokesCommandsAndHearsEvents) {
  auto handler = handler_for_app();
  ASSERT_TRUE(handler);
  auto backend = platform::create_gtk_backend(options(handler));
  ASSERT_TRUE(backend) << core::to_string(backend.error());

  std::thread driver;
  int status = (*backend)->run([&](platform::AppHandle& app) -> core::Status {
    app.main_thread().post_after(180s, [&app] {
      ADD_FAILURE() << "the test did not finish in time";
      app.exit(3);
    });
    driver = std::thread([&app, handler] {
      drive(app, handler.get());
      app.exit(0);
    });
    return {};
  });
  if (driver.joinable()) driver.join();
  EXPECT_EQ(status, 0);
}

TEST_F(GtkMainWindowTest, PagesLoadPicturesThroughTheAssetProtocolAndTheImageScheme) {
  // A 3 by 2 picture in the data directory's images/ and one outside it.
  fs::path inside = root_ / "data" / "images" / "n-1" / "a b.png";
  fs::path outside = root_ / "data" / "elsewhere.png";
  fs::create_directories(inside.parent_path());
  GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
  gdk_pixbuf_fill(pix, 0x336699ff);
  ASSERT_TRUE(gdk_pixbuf_save(pix, inside.c_str(), "png", nullptr, nullptr));
  ASSERT_TRUE(gdk_pixbuf_save(pix, outside.c_str(), "png", nullptr, nullptr));
  g_object_unref(pix);

  auto handler = handler_for_app();
  ASSERT_TRUE(handler);
  auto backend = platform::create_gtk_backend(options(handler));
  ASSERT_TRUE(backend) << core::to_string(backend.error());
  std::thread driver;
  (*backend)->run([&](platform::AppHandle& app) -> core::Status {
    app.asset_scope().allow_directory(root_ / "data" / "images", true);
    app.main_thread().post_after(60s, [&app] {
      ADD_FAILURE() << "the test did not finish in time";
      app.exit(3);
    });
    driver = std::thread([&app, handler, inside, outside] {
      [&] {
        auto main = app.windows().get("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(handler->wait_invoked("config_get")) << "the interface did not start";
        json::Writer paths;
        paths.begin_array().string(inside.string()).string(outside.string()).end_array();
        ASSERT_TRUE(main->eval(fmt::format(R"((async function () {{
          const [inside, outside] = {};
          const load = (src) => new Promise((done) => {{
            const img = new Image();
            img.onload = () => done(img.naturalWidth + 'x' + img.naturalHeight);
            img.onerror = () => done('refused');
            img.src = src;
          }});
          const out = {{
            asset: await load('/__zv/asset/' + encodeURIComponent(inside)),
            assetOutside: await load('/__zv/asset/' + encodeURIComponent(outside)),
            scheme: await load('zindle-img://localhost/' + encodeURIComponent(inside)),
            schemeOutside: await load('zindle-img://localhost/' + encodeURIComponent(outside)),
          }};
          fetch('/report/pictures', {{method: 'POST', body: JSON.stringify(out)}});
        }})())",
                                           paths.text())));
        auto got = handler->wait_report(
            "pictures", [](const json::Value&) { return true; }, 60s);
        ASSERT_TRUE(got) << "no report from the page";
        EXPECT_EQ(got->find("asset")->as_string(), "3x2");
        EXPECT_EQ(got->find("assetOutside")->as_string(), "refused");
        EXPECT_EQ(got->find("scheme")->as_string(), "3x2");
        EXPECT_EQ(got->find("schemeOutside")->as_string(), "refused");
      }();
      app.exit(0);
    });
    return {};
  });
  if (driver.joinable()) driver.join();
}

// A picture chosen in the file picker reaches the page as a File; the page sends
// its bytes as the raw body of images_save. Each body form a page can send must
// arrive whole, and a request without a body must still be answered.
TEST_F(GtkMainWindowTest, StoresAPictureSentFromThePageAsAFileOrItsBytes) {
  int status = run_driven(60s, [&](platform::AppHandle& app, RecordingHandler* handler) {
    auto main = app.windows().get("main");
    ASSERT_TRUE(main);
    ASSERT_TRUE(handler->wait_invoked("config_get")) << "the interface did not start";
    ASSERT_TRUE(main->eval(R"((async function () {
      const call = async (name, body, headers) => {
        const r = await fetch('/__zv/invoke/' + name, {method: 'POST', body, headers});
        return {status: r.status, body: await r.text()};
      };
      const json = {'content-type': 'application/json'};
      const out = {};
      try {
        const created = await call('notes_create', JSON.stringify({request: {title: 'pic', content: '', format: 'html'}}), json);
        const id = JSON.parse(created.body).id;
        const canvas = document.createElement('canvas');
        canvas.width = 3; canvas.height = 2;
        canvas.getContext('2d').fillRect(0, 0, 3, 2);
        const png = await new Promise((done) => canvas.toBlob(done, 'image/png'));
        const bytes = new Uint8Array(await png.arrayBuffer());
        const raw = {'x-note-id': id, 'x-image-ext': 'png', 'content-type': 'application/octet-stream'};
        out.size = bytes.length;
        out.file = await call('images_save', new File([png], 'chosen.png', {type: 'image/png'}), raw);
        out.blob = await call('images_save', new Blob([bytes]), raw);
        out.bytes = await call('images_save', bytes.buffer, raw);
        out.empty = await call('images_save', null, raw);
        out.get = (await fetch('/__zv/invoke/app.name')).status;
      } catch (e) {
        out.error = String(e);
      }
      fetch('/report/stored', {method: 'POST', body: JSON.stringify(out)});
    })())"));
    auto got = handler->wait_report(
        "stored", [](const json::Value&) { return true; }, 20s);
    ASSERT_TRUE(got) << "no report from the page";
    ASSERT_FALSE(got->find("error")) << got->find("error")->as_string();
    const auto size = static_cast<std::uintmax_t>(got->find("size")->as_double());
    for (const char* form : {"file", "blob", "bytes"}) {
      const json::Value* answer = got->find(form);
      ASSERT_TRUE(answer) << form;
      ASSERT_EQ(answer->find("status")->as_double(), 200) << form << ": " << answer->find("body")->as_string();
      auto path = json::parse(answer->find("body")->as_string());
      ASSERT_TRUE(path && path->is_string()) << form;
      auto stored = fs::path(std::getenv("ZINDLE_VELLIX_DATA_DIR")) / path->as_string();
      ASSERT_TRUE(fs::exists(stored)) << form << ": " << stored;
      EXPECT_EQ(fs::file_size(stored), size) << form;
    }
    // Without a body (POST) and without a method that carries one (GET) the request is still answered.
    EXPECT_GT(got->find("empty")->find("status")->as_double(), 0);
    EXPECT_GT(got->find("get")->as_double(), 0);
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zv::app

namespace zv::app {
namespace {

// The calendar window opens at the tile size (260 by 260); its page grows it
// until the header's controls and the whole month show, and the screen shows
// it (ZV_TEST_SCREENSHOT=FILE.png keeps the picture of the window).
TEST_F(GtkMainWindowTest, TheCalendarWindowGrowsUntilItsHeaderAndTheWholeMonthShow) {
  int status = run_driven(
      120s,
      [&](platform::AppHandle& app, RecordingHandler* handler) {
        auto opened = desktop::windows::open_calendar_window(app, std::nullopt);
        ASSERT_TRUE(opened) << core::to_string(opened.error());
        auto calendar = app.windows().get("tile-calendar");
        ASSERT_TRUE(calendar);
        ASSERT_TRUE(handler->wait_invoked_by("tile-calendar")) << "the calendar page did not start";
        // The page reports how it lays out until everything fits.
        ASSERT_TRUE(calendar->eval(R"((function () {
      const tick = () => {
        const header = document.querySelector('[data-calendar-header]');
        const scroll = document.querySelector('[data-calendar-scroll]');
        const days = [...document.querySelectorAll('[data-calendar-day]')];
        const last = days.length ? days[days.length - 1].getBoundingClientRect() : null;
        const buttons = header ? [...header.querySelectorAll('button')].map((b) => b.getBoundingClientRect()) : [];
        const state = {
          width: window.innerWidth, height: window.innerHeight, days: days.length,
          fits: !!header && !!scroll && !!last && header.scrollWidth <= header.clientWidth &&
            scroll.scrollHeight <= scroll.clientHeight && last.bottom <= window.innerHeight &&
            last.right <= window.innerWidth && buttons.every((r) => r.right <= window.innerWidth)
        };
        fetch('/report/calendar', {method: 'POST', body: JSON.stringify(state)});
        if (!state.fits) setTimeout(tick, 100);
      };
      if (document.readyState === 'loading') addEventListener('DOMContentLoaded', tick); else tick();
    })())"));
        auto laid_out = handler->wait_report(
            "calendar", [](const json::Value& v) { return v.find("fits")->as_bool(); }, 90s);
        auto last = handler->wait_report(
            "calendar", [](const json::Value&) { return true; }, 0ms);
        ASSERT_TRUE(laid_out) << "the calendar never fitted its window: "
                              << (last ? json::to_string(*last) : std::string("no report"));
        EXPECT_EQ(laid_out->find("days")->as_double(), 35);
        EXPECT_GT(laid_out->find("width")->as_double(), 260);
        EXPECT_GT(laid_out->find("height")->as_double(), 260);

        // What the screen shows of the window once it is shown and the page painted.
        const auto shown_by = std::chrono::steady_clock::now() + 60s;
        while (!calendar->is_visible().value_or(false) && std::chrono::steady_clock::now() < shown_by) {
          std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(calendar->is_visible().value_or(false)) << "the calendar window was never shown";
        core::Result<platform::PhysicalPosition> pos = platform::PhysicalPosition{};
        core::Result<platform::PhysicalSize> size = platform::PhysicalSize{};
        // The X server may show a frame a little after the page drew it: each
        // further look waits for the page's next paint, never for a fixed time,
        // until two looks in a row see the same picture with something drawn (a
        // uniform window has no variance; the light calendar has about 30).
        std::optional<test::ScreenShot> shot, previous;
        auto settled = [&] {
          return shot && previous && shot->variance > 10 && shot->mean == previous->mean &&
                 shot->variance == previous->variance;
        };
        for (int request = 0; request < 50 && !settled(); ++request) {
          previous = shot;
          ASSERT_TRUE(calendar->eval(paint_probe(request)));
          ASSERT_TRUE(handler->wait_report(
              "painted", [&](const json::Value& v) { return v.find("request")->as_double() == request; }, 60s))
              << "the page never reported its paint";
          pos = calendar->outer_position();
          size = calendar->outer_size();
          ASSERT_TRUE(pos && size);
          app.main_thread().call([&] {
            shot = test::shoot_screen(pos->x, pos->y, static_cast<int>(size->width), static_cast<int>(size->height));
          });
        }
        ASSERT_TRUE(shot);
        EXPECT_GT(shot->variance, 10) << "the window shows nothing, mean " << shot->mean << " at " << pos->x << ","
                                      << pos->y << " " << size->width << "x" << size->height;
      },
      [](platform::AppHandle& app) { app.manage<desktop::DesktopState>(std::make_shared<desktop::DesktopState>()); });
  EXPECT_EQ(status, 0);
}

// The start-up's shortcut registration fails while no page exists yet: the
// warning reaches the main page once it listens, as a toast.
TEST_F(GtkMainWindowTest, AShortcutRegistrationThatFailedAtStartUpShowsAsAToast) {
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  auto cfg = config::load_app_config(*paths);
  ASSERT_TRUE(cfg);
  cfg->global_shortcut = "Ctrl+Alt+K";
  cfg->toggle_visibility_shortcut = "Ctrl+Alt+K";
  ASSERT_TRUE(config::save_app_config(*paths, *cfg));
  std::vector<std::string> logged;
  int status = run_driven(
      180s,
      [&](platform::AppHandle& app, RecordingHandler* handler) {
        auto main = app.windows().get("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(main->show());
        // The page's boot reads the settings first; the warning lasts 5 s after it.
        ASSERT_TRUE(handler->wait_invoked("config_get")) << "the page never loaded";
        const std::string warning = "快捷键注册失败：duplicateShortcut";
        ASSERT_TRUE(main->eval(probe(fmt::format("state.text.includes('{}')", warning))));
        EXPECT_TRUE(handler->wait_report(
            "state",
            [&](const json::Value& v) { return v.find("text")->as_string().find(warning) != std::string::npos; }, 60s))
            << "the start-up's warning did not show";
        auto taken = handler->wait_invoked("take_startup_events", 0ms);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->window, "main");
        EXPECT_EQ(taken->status, 200) << taken->body;
      },
      [&](platform::AppHandle& app) {
        app.manage<desktop::DesktopState>(std::make_shared<desktop::DesktopState>());
        app.manage<desktop::shell::ShellState>(std::make_shared<desktop::shell::ShellState>());
        desktop::shell::register_startup_shortcuts(app, [&](std::string_view line) { logged.emplace_back(line); });
      });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("快捷键注册失败：duplicateShortcut: ")) << logged[0];
}

// The web processes this process started (WebKit's), found by parent and name.
std::vector<pid_t> own_web_processes() {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const std::string stat = test_support::read_text(entry.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    const pid_t parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    if (parent == ::getpid() && comm.starts_with("WebKit")) out.push_back(static_cast<pid_t>(std::atol(name.c_str())));
  }
  return out;
}

// Typing, then SIGTERM a moment later (the session ends): the application's
// own quit runs, the editor's pending save is handed off and stored, and the
// loop ends with 0. A log-out signals every process of the session at once, the
// web processes that hold the typed text too; they outlive it until the host
// has ended.
void GtkMainWindowTest::type_then_end(bool whole_session) {
  static constexpr std::string_view typed = "typed-just-before-the-end";
  auto handler = handler_for_app();
  ASSERT_TRUE(handler);
  auto o = options(handler);
  platform::AppHandle* running = nullptr;
  o.on_window_event = [&running](platform::Window& w, const platform::WindowEvent& e) {
    if (running) desktop::windows::on_window_event(*running, w, e);
  };
  o.on_end_request = [](platform::AppHandle& app, platform::EndRequest) { desktop::shell::end_for_session(app); };
  auto backend = platform::create_gtk_backend(std::move(o));
  ASSERT_TRUE(backend) << core::to_string(backend.error());

  std::atomic<bool> signalled{false};
  std::thread driver;
  int status = (*backend)->run([&](platform::AppHandle& app) -> core::Status {
    app.manage<platform::RecycleBin>(std::make_shared<test_support::KeepingRecycleBin>(root_ / "bin"));
    app.manage<updater::state::UpdaterState>(updater::state::new_updater_state("1.0.0"));
    app.manage<desktop::shell::EditorSaveHandOff>(std::make_shared<UpdaterSaveHandOff>());
    running = &app;
    app.main_thread().post_after(120s, [&app] {
      ADD_FAILURE() << "the test did not finish in time";
      app.exit(3);
    });
    driver = std::thread([&app, &signalled, handler, whole_session] {
      auto main = app.windows().get("main");
      if (!main || !main->show() || !main->set_focus()) {
        ADD_FAILURE() << "no main window to show";
        return app.exit(4);
      }
      // Once the page lists its notes, a new rich-text note is made from the
      // new-note menu and the text goes into its editor as typing does (an input
      // event per insertion).
      if (!handler->wait_invoked("notes_list")) {
        ADD_FAILURE() << "the page never listed its notes";
        return app.exit(5);
      }
      const std::string type = fmt::format(R"((async function () {{
        {}
        const range = document.createRange();
        range.selectNodeContents(surface);
        range.collapse(false);
        window.getSelection().removeAllRanges();
        window.getSelection().addRange(range);
        document.execCommand('insertText', false, '{}');
        fetch('/report/typed', {{method: 'POST', body: JSON.stringify({{text: surface.innerText}})}});
      }})())",
                                           kNewRichNote, typed);
      if (!main->eval(type)) return app.exit(5);
      auto done = handler->wait_report(
          "typed", [](const json::Value& v) { return v.find("text")->as_string().find(typed) != std::string::npos; },
          60s);
      if (!done) {
        ADD_FAILURE() << "the page never took the typed text";
        return app.exit(6);
      }
      std::this_thread::sleep_for(300ms);
      const std::vector<pid_t> web = whole_session ? own_web_processes() : std::vector<pid_t>{};
      if (whole_session && web.empty()) ADD_FAILURE() << "no web process found";
      signalled = true;
      for (pid_t pid : web) ::kill(pid, SIGTERM);
      ::kill(::getpid(), SIGTERM);
    });
    return {};
  });
  if (driver.joinable()) driver.join();
  EXPECT_TRUE(signalled.load());
  EXPECT_EQ(status, 0);
  std::string stored;
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "data" / "notes")) {
    if (entry.is_regular_file()) stored += test_support::read_text(entry.path());
  }
  EXPECT_NE(stored.find(typed), std::string::npos) << stored;
}

// A checklist copied from a note and pasted into a new rich-text note: the
// desktop web view's insertion drops attributes of what it inserts, and a tick
// box that is editable takes the caret and the typing. Every pasted box stays
// out of the text's reach, in the window and in the note file, with the ticks
// it was copied with.
TEST_F(GtkMainWindowTest, AChecklistPastedIntoARichTextNoteKeepsItsTickBoxesOutOfTheText) {
  static constexpr std::string_view copied =
      R"(<div data-zindle-todo="true" data-checked="true"><span data-zindle-todo-box="true" contenteditable="false"></span>alpha</div>)"
      R"(<div data-zindle-todo="true" data-checked="false"><span data-zindle-todo-box="true" contenteditable="false"></span>beta</div>)";
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  int status = run_driven(
      120s,
      [&](platform::AppHandle& app, RecordingHandler* handler) {
        auto main = app.windows().get("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(handler->wait_invoked("notes_list")) << "the page never listed its notes";
        ASSERT_TRUE(desktop::windows::show_main_window(app));
        json::Writer html;
        html.string(copied);
        ASSERT_TRUE(main->eval(fmt::format(R"((async function () {{
      {}
      const data = new DataTransfer();
      data.setData('text/html', {});
      data.setData('text/plain', 'alpha\nbeta');
      surface.dispatchEvent(new ClipboardEvent('paste', {{clipboardData: data, bubbles: true, cancelable: true}}));
      await wait();
      const editable = () => Array.from(surface.querySelectorAll('[data-zindle-todo-box]')).map((box) => box.getAttribute('contenteditable'));
      const pasted = editable();
      // Undone and redone with the keys: the engine puts in again what it inserted.
      for (const key of ['z', 'y']) {{
        surface.dispatchEvent(new KeyboardEvent('keydown', {{key, ctrlKey: true, bubbles: true, cancelable: true}}));
        await wait();
      }}
      fetch('/report/pasted', {{method: 'POST', body: JSON.stringify({{
        html: surface.innerHTML,
        editable: pasted,
        redone: editable(),
        checked: Array.from(surface.querySelectorAll('[data-zindle-todo]')).map((line) => line.getAttribute('data-checked')),
      }})}});
    }})())",
                                           kNewRichNote, html.text())));
        auto pasted = handler->wait_report(
            "pasted", [](const json::Value&) { return true; }, 60s);
        ASSERT_TRUE(pasted) << "no report from the page";
        const std::string shown = pasted->find("html")->as_string();
        auto texts = [&](std::string_view name) {
          std::vector<std::string> out;
          for (const auto& v : pasted->find(name)->as_array()) out.push_back(v.is_string() ? v.as_string() : "");
          return out;
        };
        EXPECT_EQ(texts("editable"), (std::vector<std::string>{"false", "false"})) << shown;
        EXPECT_EQ(texts("redone"), (std::vector<std::string>{"false", "false"})) << shown;
        EXPECT_EQ(texts("checked"), (std::vector<std::string>{"true", "false"})) << shown;

        // The note file, once the automatic save has run.
        std::string stored;
        EXPECT_TRUE(test_support::wait_for(
            [&] {
              auto listed = services::list_notes(*paths);
              if (!listed) return false;
              for (const auto& n : *listed) {
                auto note = services::get_note(*paths, n.id);
                if (note && note->content.find("beta") != std::string::npos) stored = note->content;
              }
              return !stored.empty();
            },
            60s));
        std::size_t boxes = 0, kept = 0;
        for (std::size_t at = stored.find("<span data-zindle-todo-box"); at != std::string::npos;
             at = stored.find("<span data-zindle-todo-box", at + 1)) {
          ++boxes;
          if (stored.substr(at, stored.find('>', at) - at).find(R"(contenteditable="false")") != std::string::npos)
            ++kept;
        }
        EXPECT_EQ(boxes, 2u) << stored;
        EXPECT_EQ(kept, 2u) << stored;
      },
      [&](platform::AppHandle& app) {
        app.manage<platform::RecycleBin>(std::make_shared<test_support::KeepingRecycleBin>(root_ / "bin"));
      });
  EXPECT_EQ(status, 0);
}

// Checklist lines copied from another checklist and pasted where the caret ends a
// line that holds text: each pasted line starts a checklist line of its own after
// it, as in the other engine, instead of the first one joining the caret's line.
TEST_F(GtkMainWindowTest, ChecklistLinesPastedAtTheEndOfALineStartLinesOfTheirOwn) {
  static constexpr std::string_view copied =
      R"(<div data-zindle-todo="true" data-checked="true"><span data-zindle-todo-box="true" contenteditable="false"></span>alpha</div>)"
      R"(<div data-zindle-todo="true" data-checked="false"><span data-zindle-todo-box="true" contenteditable="false"></span>beta</div>)";
  static constexpr std::string_view gamma =
      R"(<div data-zindle-todo="true" data-checked="false"><span data-zindle-todo-box="true" contenteditable="false"></span>gamma</div>)";
  int status = run_driven(
      120s,
      [&](platform::AppHandle& app, RecordingHandler* handler) {
        auto main = app.windows().get("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(handler->wait_invoked("notes_list")) << "the page never listed its notes";
        ASSERT_TRUE(desktop::windows::show_main_window(app));
        json::Writer items;
        items.string(copied);
        json::Writer line;
        line.string(gamma);
        ASSERT_TRUE(main->eval(fmt::format(R"((async function () {{
      {2}
      const paste = async (html, text) => {{
        const data = new DataTransfer();
        data.setData('text/html', html);
        data.setData('text/plain', text);
        surface.dispatchEvent(new ClipboardEvent('paste', {{clipboardData: data, bubbles: true, cancelable: true}}));
        await wait();
      }};
      const caretToEnd = () => {{
        const range = document.createRange();
        range.selectNodeContents(surface.lastElementChild ?? surface);
        range.collapse(false);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
      }};
      // The surface's lines: its blocks, and each run of text and inline elements between them.
      const lines = () => {{
        const runs = [];
        let run = null;
        for (const node of Array.from(surface.childNodes)) {{
          const block = node.nodeType === Node.ELEMENT_NODE && getComputedStyle(node).display === 'block';
          if (block || !run) runs.push(run = block ? node : document.createElement('span'));
          if (block) run = null;
          else run.append(node.cloneNode(true));
        }}
        return runs.map((line) =>
          [line.hasAttribute('data-zindle-todo') ? 'todo' : 'line', line.getAttribute('data-checked') ?? '',
           String(line.querySelectorAll('[data-zindle-todo-box]').length), line.textContent].join(' '));
      }};
      const cases = {{}};
      document.execCommand('insertText', false, 'first line');
      await wait();
      caretToEnd();
      await paste({0}, 'alpha\nbeta');
      cases.text = lines();
      document.execCommand('selectAll');
      document.execCommand('delete');
      await wait();
      await paste({1}, 'gamma');
      caretToEnd();
      await paste({0}, 'alpha\nbeta');
      cases.checklist = lines();
      fetch('/report/pasted', {{method: 'POST', body: JSON.stringify({{html: surface.innerHTML, cases}})}});
    }})())",
                                           items.text(), line.text(), kNewRichNote)));
        auto pasted = handler->wait_report(
            "pasted", [](const json::Value&) { return true; }, 60s);
        ASSERT_TRUE(pasted) << "no report from the page";
        const std::string shown = pasted->find("html")->as_string();
        auto lines = [&](std::string_view name) {
          std::vector<std::string> out;
          for (const auto& v : pasted->find("cases")->find(name)->as_array()) out.push_back(v.as_string());
          return out;
        };
        EXPECT_EQ(lines("text"),
                  (std::vector<std::string>{"line  0 first line", "todo true 1 alpha", "todo false 1 beta"}))
            << shown;
        EXPECT_EQ(lines("checklist"),
                  (std::vector<std::string>{"todo false 1 gamma", "todo true 1 alpha", "todo false 1 beta"}))
            << shown;
      },
      [&](platform::AppHandle& app) {
        app.manage<platform::RecycleBin>(std::make_shared<test_support::KeepingRecycleBin>(root_ / "bin"));
      });
  EXPECT_EQ(status, 0);
}

TEST_F(GtkMainWindowTest, TextTypedJustBeforeSigtermIsInTheNoteFile) { type_then_end(false); }

TEST_F(GtkMainWindowTest, TextTypedJustBeforeTheSessionSignalsEveryProcessIsInTheNoteFile) { type_then_end(true); }

// Twenty presses of the new-note shortcut, 50 ms apart, as a held-down or
// impatient hand makes them: each press makes a note and opens its tile in
// editing mode, each tile page asks for the focus once it has loaded (in an
// order the web processes decide), and the host's reveals ask too. The
// newest tile ends with the focus, still editing, and what is typed next goes
// into its note; the tiles stand one below the other as far as the screen
// has room, the rest at the pointer, none at the spot of another.
TEST_F(GtkMainWindowTest, QuickNewNotePressesLeaveTheFocusAndTheTypingInTheNewestTile) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  static constexpr std::size_t presses = 20;
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  auto handler = handler_for_app();
  ASSERT_TRUE(handler);
  auto o = options(handler);
  platform::AppHandle* running = nullptr;
  o.on_window_event = [&running](platform::Window& w, const platform::WindowEvent& e) {
    if (running) desktop::windows::on_window_event(*running, w, e);
  };
  auto backend = platform::create_gtk_backend(std::move(o));
  ASSERT_TRUE(backend) << core::to_string(backend.error());
  std::thread driver;
  (*backend)->run([&](platform::AppHandle& app) -> core::Status {
    app.manage<platform::RecycleBin>(std::make_shared<test_support::KeepingRecycleBin>(root_ / "bin"));
    app.manage<desktop::DesktopState>(std::make_shared<desktop::DesktopState>());
    app.manage<desktop::shell::ShellState>(std::make_shared<desktop::shell::ShellState>());
    desktop::shell::register_startup_shortcuts(app, [](std::string_view) {});
    running = &app;
    app.main_thread().post_after(240s, [&app] {
      ADD_FAILURE() << "the test did not finish in time";
      app.exit(3);
    });
    driver = std::thread([&app, &paths, handler] {
      [&] {
        // The main page has started and its window is shown (as the set-up shows it), as before a user's presses.
        ASSERT_TRUE(handler->wait_invoked("notes_list")) << "the main page never listed its notes";
        auto main = app.windows().get("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(desktop::windows::show_main_window(app));
        EXPECT_TRUE(test_support::wait_for([&] { return main->is_visible().value_or(false); }, 60s));
        std::this_thread::sleep_for(1s);
        // The pointer at the centre of the work area, where the tiles open.
        auto monitor = app.windows().primary_monitor();
        ASSERT_TRUE(monitor && *monitor);
        const auto at = (*monitor)->work_position;
        const auto size = (*monitor)->work_size;
        const int cx = at.x + static_cast<int>(size.width / 2), cy = at.y + static_cast<int>(size.height / 2);
        ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} >/dev/null 2>&1", cx, cy).c_str()), 0);
        ASSERT_EQ(std::system(fmt::format("xdotool key --delay 50 {} >/dev/null 2>&1",
                                          fmt::join(std::vector<std::string>(presses, "ctrl+space"), " "))
                                  .c_str()),
                  0);
        // The notes without a title (the first start's guide note aside).
        auto blank_notes = [&] {
          std::vector<services::NoteMetadata> blank;
          if (auto listed = services::list_notes(*paths)) {
            std::ranges::copy_if(*listed, std::back_inserter(blank), [](const auto& n) { return n.title.empty(); });
          }
          return blank;
        };
        std::vector<services::NoteMetadata> notes;
        ASSERT_TRUE(test_support::wait_for([&] { return (notes = blank_notes()).size() == presses; }, 60s))
            << notes.size() << " notes";
        std::ranges::sort(notes, {}, &services::NoteMetadata::created_at);
        std::vector<std::string> labels;
        for (const auto& n : notes) labels.push_back(desktop::tiles::note_tile_label(n.id));
        // Every page has shown its window (its last paint report) and every reveal has ended.
        ASSERT_TRUE(test_support::wait_for(
            [&] {
              return std::ranges::all_of(labels, [&](const std::string& l) {
                return handler->count_invoked("tile_paint_report", l) >= 3 && !desktop::windows::is_revealing(l);
              });
            },
            120s))
            << "the tiles did not all load and show";
        std::this_thread::sleep_for(1s);

        std::vector<std::string> focused;
        std::vector<platform::PhysicalPosition> places;
        for (const auto& l : labels) {
          auto w = app.windows().get(l);
          ASSERT_TRUE(w) << l;
          if (w->is_focused().value_or(false)) focused.push_back(l);
          auto place = w->outer_position();
          ASSERT_TRUE(place);
          places.push_back(*place);
        }
        EXPECT_EQ(focused, std::vector<std::string>{labels.back()}) << "the newest tile is " << labels.back();
        EXPECT_EQ(blank_notes().size(), presses) << "a tile made a note of its own";

        // 260 px tiles at scale 1: the first centred on the pointer, each next one 50 px
        // lower while it ends within the work area, the rest at the pointer.
        const int first = cy - 130;
        for (std::size_t i = 0; i < places.size(); ++i) {
          const int lower = first + 50 * static_cast<int>(i);
          const int top = lower + 260 <= at.y + static_cast<int>(size.height) ? lower : first;
          EXPECT_EQ(places[i].x, cx - 130) << "tile " << i;
          EXPECT_EQ(places[i].y, top) << "tile " << i;
        }

        ASSERT_EQ(std::system("xdotool type --delay 30 'typed after the presses' >/dev/null 2>&1"), 0);
        ASSERT_EQ(std::system("xdotool key Escape >/dev/null 2>&1"), 0);
        auto text_of = [&](const services::NoteMetadata& n) {
          return test_support::read_text(paths->data_dir / "notes" / n.file_name);
        };
        EXPECT_TRUE(test_support::wait_for(
            [&] { return text_of(notes.back()).find("typed after the presses") != std::string::npos; }, 30s))
            << "the typing is not in the newest note: " << text_of(notes.back());
        for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
          EXPECT_EQ(text_of(notes[i]).find("typed"), std::string::npos) << labels[i];
        }
      }();
      app.exit(0);
    });
    return {};
  });
  if (driver.joinable()) driver.join();
}

}  // namespace
}  // namespace zv::app

#endif  // ZV_HAVE_GTK
