// Key to pixels in big notes on the GTK backend, under a private Xvfb.
//
// The application runs in this process as the normal start builds it (the real
// request handler, command table and set-up, without the update check, the
// automatic sync and the cloud feed) on a data folder made here: a 10-line and
// a 10,000-line Markdown note and a 5 MB rich-text note (paragraphs of 128
// lines, as a big paste stores them). Like a user, the bench clicks the note in
// the list, the view and the editor, presses Ctrl+End, then types letters, all
// through the X server's test extension (XTest). Each letter is timed from the
// moment the key press was sent to the first screen on which the editor's
// rectangle shows more than a caret's change (a changed area at least four
// pixels wide: the caret's blink alone is one or two), read back from the
// server (XGetImage) as fast as it answers. The page's own keydown-to-frame
// time (an animation frame, then a task, as the Chromium bench measures it) is
// printed beside it. Medians of RUNS letters, each typed once the editor has
// shown no more than a caret's change for half a second (two seconds before a
// row's first letter).
// Reports numbers only, never a verdict.
//
// Usage: bench_gtk_keys [letters per row, default 5]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/bridge_handler.h"
#include "app/commands.h"
#include "app/context.h"
#include "app/setup.h"
#include "core/json/json.h"
#include "desktop/windows/main_window.h"
#include "platform/backend.h"
#include "platform/x_session.h"
#include "services/images/image_scheme.h"

// After the application's headers: Xlib defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using namespace zv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kSmall = "00000001-0000-4000-8000-000000000000";
constexpr const char* kLines = "00000002-0000-4000-8000-000000000000";
constexpr const char* kRich = "00000003-0000-4000-8000-000000000000";

std::string markdown_of(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    out += i % 50 == 0 ? fmt::format("## Section {}\n", i / 50)
                       : fmt::format("Line {} with some **bold** words, `code` and a [link](x.md).\n", i);
  }
  return out;
}

std::string rich_of(std::size_t bytes) {
  const std::string line = "Pasted plain text of a long log, line after line, with nothing to clean in it.";
  std::string out;
  while (out.size() < bytes) {
    out += "<p>";
    for (int i = 0; i < 128; ++i) out += (i ? "<br>" : "") + line;
    out += "</p>";
  }
  return out;
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The data folder: the guide note, the three notes of the rows, and the index.
void write_data(const fs::path& dir) {
  fs::create_directories(dir / "notes");
  json::Value notes = json::Value::array();
  auto entry = [&](const char* id, const char* title, const char* format, const std::string& content) {
    const std::string file = fmt::format("{}.md", id);
    write_file(dir / "notes" / file, content);
    json::Value e = json::Value::object();
    for (auto [k, v] : {std::pair{"id", id},
                        {"title", title},
                        {"fileName", file.c_str()},
                        {"category", ""},
                        {"createdAt", "2026-01-01T00:00:00.000Z"},
                        {"updatedAt", "2026-01-01T00:00:00.000Z"},
                        {"preview", title},
                        {"format", format}}) {
      e.set(k, v);
    }
    e.set("wordCount", json::Value(std::int64_t{0}));
    e.set("manualOrder", json::Value(std::int64_t{0}));
    e.set("pinned", false);
    e.set("parentId", json::Value());
    notes.push_back(std::move(e));
  };
  entry("00000000-0000-4000-8000-000000000000", "云端同步说明", "markdown", "# 云端同步说明\n");
  entry(kSmall, "Ten lines", "markdown", markdown_of(10));
  entry(kLines, "Ten thousand lines", "markdown", markdown_of(10'000));
  entry(kRich, "Pasted", "html", rich_of(5u << 20));
  json::Value index = json::Value::object();
  index.set("notes", std::move(notes));
  json::Writer w;
  w.value(index);
  write_file(dir / "metadata.json", w.text());
}

// The application's handler, plus POST /bench/report/NAME, through which the
// bench's page scripts hand values back.
class BenchHandler final : public platform::RequestHandler {
 public:
  explicit BenchHandler(std::shared_ptr<platform::RequestHandler> real) : real_(std::move(real)) {}

  void handle(platform::AppHandle& app, platform::WebRequest req, platform::WebResponder respond) override {
    if (!req.target.starts_with("/bench/report/")) return real_->handle(app, std::move(req), std::move(respond));
    respond(platform::WebResponse{204, {}, ""});
    std::lock_guard lock(mutex_);
    reports_[req.target.substr(14)].push_back(req.body);
    cv_.notify_all();
  }

  // The next report of this name (those before `take` was last called are gone).
  std::optional<json::Value> take(const std::string& name, std::chrono::milliseconds timeout = 180s) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return !reports_[name].empty(); })) return std::nullopt;
    auto v = json::parse(reports_[name].front());
    reports_[name].erase(reports_[name].begin());
    if (!v) return std::nullopt;
    return *v;
  }

 private:
  std::shared_ptr<platform::RequestHandler> real_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<std::string>> reports_;
};

// Waits for the element `expr` (a JS expression) and reports its rectangle as
// /bench/report/rect once two frames have been drawn after scrolling it into view.
std::string locate_script(const std::string& expr) {
  return fmt::format(R"((async () => {{
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    let el = null;
    for (let i = 0; i < 1800 && !(el = ({})); i++) await sleep(100);
    if (el) {{
      el.scrollIntoView({{block: 'nearest'}});
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    }}
    const r = el ? el.getBoundingClientRect() : null;
    const body = r ? {{x: r.x, y: r.y, w: r.width, h: r.height, dpr: devicePixelRatio}} : {{missing: true}};
    fetch('/bench/report/rect', {{method: 'POST', body: JSON.stringify(body)}});
  }})())",
                     expr);
}

// Once the interface has rendered, every keydown records the time to the
// frame after its work. A script sent before the page loaded is lost with the
// navigation: the bench sends it until it answers.
constexpr const char* kWatchKeys = R"((() => {
  const root = document.getElementById('root');
  if (!root || root.childElementCount === 0 || !document.querySelector('[data-note-id]')) return;
  if (!window.__keyShown) {
    window.__keyShown = [];
    document.addEventListener('keydown', (e) => {
      const at = e.timeStamp;
      requestAnimationFrame(() => setTimeout(() => window.__keyShown.push(performance.now() - at), 0));
    }, true);
  }
  fetch('/bench/report/watching', {method: 'POST', body: '{}'});
})())";

constexpr const char* kTakeKeys = R"((() => {
  const v = window.__keyShown || [];
  window.__keyShown = [];
  fetch('/bench/report/keys', {method: 'POST', body: JSON.stringify(v)});
})())";

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The bench's own connection to the X server: input through XTest, the screen read back.
class XInput {
 public:
  explicit XInput(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~XInput() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  void click(int x, int y) {
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XSync(d_, False);
  }

  void key(KeySym sym, bool ctrl = false) {
    const KeyCode ctrl_code = XKeysymToKeycode(d_, XK_Control_L), code = XKeysymToKeycode(d_, sym);
    if (ctrl) XTestFakeKeyEvent(d_, ctrl_code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d_, ctrl_code, False, CurrentTime);
    XSync(d_, False);
  }

  std::vector<std::uint32_t> grab(const Rect& r) const {
    std::vector<std::uint32_t> px;
    XImage* img = XGetImage(d_, DefaultRootWindow(d_), r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
    if (!img) return px;
    px.resize(std::size_t(r.w) * std::size_t(r.h));
    for (int y = 0; y < r.h; ++y) {
      for (int x = 0; x < r.w; ++x) px[std::size_t(y) * r.w + x] = XGetPixel(img, x, y) & 0xFFFFFF;
    }
    XDestroyImage(img);
    return px;
  }

  Rect screen() const { return {0, 0, DisplayWidth(d_, DefaultScreen(d_)), DisplayHeight(d_, DefaultScreen(d_))}; }

 private:
  Display* d_;
};

// Whether `now` differs from `before` by more than a caret: changed columns
// spanning at least four pixels.
bool shows_more_than_a_caret(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& now, int w) {
  if (now.size() != before.size() || now.empty()) return false;
  int left = w, right = -1;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] == before[i]) continue;
    const int x = int(i % std::size_t(w));
    left = std::min(left, x);
    right = std::max(right, x);
  }
  return right - left + 1 >= 4;
}

struct Row {
  std::string name;
  const char* id;
  const char* view;  // the view's radio label; nullptr for the rich-text editor
  double limit;
};

class Driver {
 public:
  Driver(platform::AppHandle& app, BenchHandler& handler, XInput& x, int runs)
      : app_(app), handler_(handler), x_(x), runs_(runs) {}

  bool run(const std::vector<Row>& rows) {
    main_ = app_.windows().get("main");
    if (!main_) return fail("no main window");
    bool started = false;
    for (int i = 0; i < 180 && !started; ++i) started = main_->eval(kWatchKeys) && handler_.take("watching", 1s);
    if (!started) return fail("the page did not start");
    std::string note;
    for (const Row& row : rows) {
      if (note != row.id && !open_note(row.id)) return false;
      note = row.id;
      if (!measure(row)) return false;
    }
    return true;
  }

  std::string table;

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
  }

  // The element's rectangle on the screen, in physical pixels.
  std::optional<Rect> locate(const std::string& expr) {
    if (!main_->eval(locate_script(expr))) return std::nullopt;
    auto r = handler_.take("rect");
    auto at = main_->inner_position();
    if (!r || r->find("missing") || !at) return std::nullopt;
    const double dpr = r->find("dpr")->as_double();
    Rect out{int(at->x + r->find("x")->as_double() * dpr), int(at->y + r->find("y")->as_double() * dpr),
             int(r->find("w")->as_double() * dpr), int(r->find("h")->as_double() * dpr)};
    const Rect s = x_.screen();
    out.w = std::min(out.w, s.w - out.x);
    out.h = std::min(out.h, s.h - out.y);
    if (out.x < 0 || out.y < 0 || out.w <= 0 || out.h <= 0) return std::nullopt;
    return out;
  }

  bool click(const std::string& expr) {
    auto r = locate(expr);
    if (!r) return fail("not found: " + expr);
    x_.click(r->x + r->w / 2, r->y + r->h / 2);
    std::this_thread::sleep_for(700ms);
    return true;
  }

  bool open_note(const char* id) {
    return click(fmt::format(R"(document.querySelector('[data-note-id="{}"] [role=button]'))", id));
  }

  // The editor's pixels once they have shown no more than a caret's change
  // for `calm` (at most 30 s).
  std::vector<std::uint32_t> quiet(const Rect& area, std::chrono::milliseconds calm) {
    auto last = x_.grab(area);
    auto since = Clock::now();
    for (auto until = since + 30s; Clock::now() < until && Clock::now() - since < calm;) {
      std::this_thread::sleep_for(50ms);
      auto now = x_.grab(area);
      if (shows_more_than_a_caret(last, now, area.w)) since = Clock::now();
      last = std::move(now);
    }
    return last;
  }

  bool measure(const Row& row) {
    std::fprintf(stderr, "%s\n", row.name.c_str());
    const std::string editor = row.view ? "document.querySelector('[data-editor-area] textarea[data-md-source]')"
                                        : R"(document.querySelector('[data-rich-surface="true"]'))";
    if (row.view &&
        !click(fmt::format("[...document.querySelectorAll('[role=radio]')].find((e) => e.textContent.trim() === '{0}' "
                           "|| e.getAttribute('aria-label') === '{0}')",
                           row.view))) {
      return false;
    }
    if (!click(editor)) return false;
    x_.key(XK_End, true);
    std::this_thread::sleep_for(2s);
    auto area = locate(editor);
    if (!area) return fail("the editor went away");
    main_->eval(kTakeKeys);
    handler_.take("keys");
    std::vector<double> shown;
    for (int i = 0; i < runs_; ++i) {
      // The note was just opened: its late work (a report after a pause, the
      // preview) settles before the first letter.
      const auto before = quiet(*area, i == 0 ? 2000ms : 500ms);
      const auto t0 = Clock::now();
      x_.key(XK_x);
      while (Clock::now() - t0 < 60s && !shows_more_than_a_caret(before, x_.grab(*area), area->w)) {
      }
      shown.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::this_thread::sleep_for(600ms);
    main_->eval(kTakeKeys);
    std::vector<double> page;
    if (auto keys = handler_.take("keys"); keys && keys->is_array()) {
      for (const auto& v : keys->as_array()) page.push_back(v.as_double());
    }
    const double now = median(shown);
    std::string runs;
    for (double v : shown) runs += fmt::format(" {:.0f}", v);
    table += fmt::format("{:<32}{:>14}{:>14}{:>9}  (fixed target; keydown to frame in the page {:.1f} ms; runs{})\n",
                         row.name, fmt::format("{:.1f} ms", now), fmt::format("{:.1f} ms", row.limit),
                         fmt::format("{:.2f}x", now / row.limit), median(page), runs);
    return true;
  }

  platform::AppHandle& app_;
  BenchHandler& handler_;
  XInput& x_;
  int runs_;
  std::shared_ptr<platform::Window> main_;
};

std::shared_ptr<BenchHandler> app_handler(const app::AppContext& ctx) {
  app::BridgeOptions bridge;
  bridge.table = std::make_shared<const app::CommandTable>(app::build_command_table());
  bridge.assets = ctx.assets;
  bridge.theme_script_hash = ctx.theme_script_hash;
  bridge.schemes.emplace(std::string(services::kImageScheme), [](const platform::WebRequest& request) {
    return services::handle_img_request(request, "zv://localhost");
  });
  return std::make_shared<BenchHandler>(std::make_shared<app::BridgeHandler>(std::move(bridge)));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto& session = test::XSession::get();
  if (!session.ok()) {
    std::fprintf(stderr, "no X server: %s\n", session.why_not().c_str());
    return 1;
  }
  XInput x(session.display());
  if (!x.ok()) return 1;
  const fs::path tmp = fs::temp_directory_path() / fmt::format("zv-bench-keys-{}", ::getpid());
  write_data(tmp / "data");
  fs::create_directories(tmp / "config");
  setenv("ZINDLE_VELLIX_DATA_DIR", (tmp / "data").c_str(), 1);
  setenv("ZINDLE_VELLIX_CONFIG_DIR", (tmp / "config").c_str(), 1);

  auto ctx = app::build_app_context();
  if (!ctx) {
    std::fprintf(stderr, "%s\n", core::to_string(ctx.error()).c_str());
    return 1;
  }
  auto handler = app_handler(*ctx);
  platform::BackendOptions options;
  options.identifier = "com.corvanta.bench";
  options.windows.push_back(ctx->main_window);
  options.handler = handler;
  options.schemes.push_back(std::string(services::kImageScheme));
  std::atomic<platform::AppHandle*> running{nullptr};
  options.on_window_event = [&running](platform::Window& w, const platform::WindowEvent& e) {
    if (platform::AppHandle* app = running.load()) desktop::windows::on_window_event(*app, w, e);
  };
  auto backend = platform::create_gtk_backend(std::move(options));
  if (!backend) {
    std::fprintf(stderr, "%s\n", core::to_string(backend.error()).c_str());
    return 1;
  }
  const std::vector<Row> rows{
      {"key shown, 10 lines (split)", kSmall, "分栏", 50},    {"key shown, 10 lines (edit)", kSmall, "编辑", 50},
      {"key shown, 10000 lines (split)", kLines, "分栏", 50}, {"key shown, 10000 lines (edit)", kLines, "编辑", 50},
      {"key shown, 5 MB rich text", kRich, nullptr, 100},
  };
  std::unique_ptr<Driver> state;
  std::thread driver;
  bool done = false;
  (*backend)->run([&](platform::AppHandle& app) -> core::Status {
    running = &app;
    auto steps = app::default_setup_steps({"zindle-vellix"}, ctx->main_window, ctx->version);
    steps.start_update_check = [](platform::AppHandle&) {};
    steps.start_auto_sync = nullptr;
    steps.start_cloud_watch = nullptr;
    if (auto st = app::setup_app(app, steps); !st) return st;
    state = std::make_unique<Driver>(app, *handler, x, runs);
    driver = std::thread([&app, &state, &rows, &done] {
      done = state->run(rows);
      app.exit(done ? 0 : 1);
    });
    app.main_thread().post_after(std::chrono::minutes(20), [&app] { app.exit(2); });
    return {};
  });
  if (driver.joinable()) driver.join();
  std::error_code ec;
  fs::remove_all(tmp, ec);
  if (!done) return 1;
  std::printf("key to pixels on the GTK backend, medians of %d letters      now         limit    ratio\n", runs);
  std::printf("%s", state->table.c_str());
  return 0;
}
