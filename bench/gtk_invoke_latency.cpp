// Invoke round-trip latency on the GTK backend, measured in the page.
//
// A page in the main window sends sequential invoke requests over the custom
// scheme (the bridge's own wire form: POST /__zv/invoke/NAME with a JSON body),
// each after the whole answer to the previous one has arrived. WebKit coarsens
// performance.now() to whole milliseconds, so each round trip is timed on the
// host: the interval between the arrivals of two consecutive requests is one
// answer travelling to the page plus the next request travelling to the host.
// The page's own total per kind gives the mean as a cross-check.
// Three kinds of call:
//   echo         answered by a stub in front of the request handler: the
//                scheme transport alone;
//   app.version  a framework command through the real request handler
//                (permission check, no file access);
//   app_name     an application command through the command table (reads the
//                settings, which also rewrites config.json in a temporary folder).
// Runs on a private Xvfb; prints p50, p90, p99 and the mean per kind. Reports
// numbers only, never a verdict.
//
// Usage: bench_gtk_invoke [calls per kind, default 2000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/bridge_handler.h"
#include "app/commands.h"
#include "app/context.h"
#include "core/json/json.h"
#include "platform/backend.h"
#include "platform/x_session.h"

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kWarmUp = 50;

constexpr const char* kPage = R"(<!doctype html><html><body><script>
const N = %N%;
async function call(name) {
  const r = await fetch('/__zv/invoke/' + name, {method: 'POST', headers: {'content-type': 'application/json'},
                                               body: '{}', cache: 'no-store'});
  await r.arrayBuffer();
  if (r.status !== 200) throw new Error(name + ' answered ' + r.status);
}
(async () => {
  const out = {};
  try {
    for (const name of ['echo', 'app.version', 'app_name']) {
      for (let i = 0; i < 50; i++) await call(name);
      const t0 = performance.now();
      for (let i = 0; i < N; i++) await call(name);
      out[name] = (performance.now() - t0) / N;
    }
  } catch (e) { out.error = String(e); }
  await fetch('/bench/result', {method: 'POST', body: JSON.stringify(out)});
})();
</script></body></html>)";

// Serves the bench page and the echo stub; everything else goes to the real handler.
class BenchHandler final : public platform::RequestHandler {
 public:
  BenchHandler(std::shared_ptr<platform::RequestHandler> real, std::string page)
      : real_(std::move(real)), page_(std::move(page)) {}

  void handle(platform::AppHandle& app, platform::WebRequest req, platform::WebResponder respond) override {
    if (req.target.starts_with("/__zv/invoke/")) arrivals[req.target.substr(13)].push_back(Clock::now());
    if (req.target == "/bench.html") {
      return respond(platform::WebResponse{200, {{"content-type", "text/html"}}, page_});
    }
    if (req.target == "/__zv/invoke/echo") {
      return respond(platform::WebResponse{200, {{"content-type", "application/json"}}, req.body});
    }
    if (req.target == "/bench/result") {
      result = req.body;
      respond(platform::WebResponse{204, {}, ""});
      app.exit(0);
      return;
    }
    real_->handle(app, std::move(req), std::move(respond));
  }

  std::string result;
  std::map<std::string, std::vector<Clock::time_point>> arrivals;

 private:
  std::shared_ptr<platform::RequestHandler> real_;
  std::string page_;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * double(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  auto& x = test::XSession::get();
  if (!x.ok()) {
    std::fprintf(stderr, "no X server: %s\n", x.why_not().c_str());
    return 1;
  }
  auto tmp = std::filesystem::temp_directory_path() / fmt::format("zv-bench-invoke-{}", ::getpid());
  std::filesystem::create_directories(tmp / "data");
  std::filesystem::create_directories(tmp / "config");
  setenv("ZINDLE_VELLIX_DATA_DIR", (tmp / "data").c_str(), 1);
  setenv("ZINDLE_VELLIX_CONFIG_DIR", (tmp / "config").c_str(), 1);

  auto ctx = app::build_app_context();
  if (!ctx) {
    std::fprintf(stderr, "%s\n", core::to_string(ctx.error()).c_str());
    return 1;
  }
  app::BridgeOptions bridge;
  bridge.table = std::make_shared<const app::CommandTable>(app::build_command_table());
  bridge.assets = ctx->assets;
  bridge.theme_script_hash = ctx->theme_script_hash;
  std::string page = kPage;
  page.replace(page.find("%N%"), 3, std::to_string(calls));
  auto handler = std::make_shared<BenchHandler>(std::make_shared<app::BridgeHandler>(std::move(bridge)), page);

  platform::BackendOptions options;
  options.identifier = "com.corvanta.bench";
  platform::WindowSpec main = ctx->main_window;
  main.url = "bench.html";
  main.visible = true;
  options.windows.push_back(main);
  options.handler = handler;
  auto backend = platform::create_gtk_backend(std::move(options));
  if (!backend) {
    std::fprintf(stderr, "%s\n", core::to_string(backend.error()).c_str());
    return 1;
  }
  (*backend)->run([](platform::AppHandle& app) -> core::Status {
    app.main_thread().post_after(std::chrono::minutes(5), [&app] { app.exit(2); });
    return {};
  });

  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  auto result = json::parse(handler->result);
  if (!result || !result->is_object()) {
    std::fprintf(stderr, "no result from the page\n");
    return 1;
  }
  if (const json::Value* error = result->find("error")) {
    std::fprintf(stderr, "the page failed: %s\n", error->as_string().c_str());
    return 1;
  }
  std::printf("invoke round trip on the GTK backend, %d sequential calls each (milliseconds)\n", calls);
  std::printf("%-12s %8s %8s %8s %8s %12s\n", "call", "p50", "p90", "p99", "mean", "page mean");
  for (const char* name : {"echo", "app.version", "app_name"}) {
    const auto& at = handler->arrivals[name];
    if (at.size() < kWarmUp + 2) continue;
    std::vector<double> v;
    for (std::size_t i = kWarmUp + 1; i < at.size(); ++i) {
      v.push_back(std::chrono::duration<double, std::milli>(at[i] - at[i - 1]).count());
    }
    double mean = 0;
    for (double d : v) mean += d;
    mean /= double(v.size());
    const json::Value* page_mean = result->find(name);
    std::printf("%-12s %8.3f %8.3f %8.3f %8.3f %12.3f\n", name, percentile(v, 0.5), percentile(v, 0.9),
                percentile(v, 0.99), mean, page_mean ? page_mean->as_double() : 0.0);
  }
  return 0;
}
