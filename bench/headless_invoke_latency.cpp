// Invoke round-trip latency on the headless backend: a keep-alive HTTP client
// (as a page's fetch) posts commands to the loopback server, which hands them
// to the one request handler on the main thread and answers. Reports p50, p99
// and the mean in microseconds for a synchronous row, an asynchronous row (one
// hop through the runtime) and `app_name` (a real row that loads the settings),
// and the same synchronous row called in-process, so the transport's share is
// visible. Numbers only; nothing is asserted.
//
//   bench_headless_invoke [rounds]     (default 5000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/bridge_handler.h"
#include "app/commands.h"
#include "app/dispatch.h"
#include "platform/headless/backend.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Stats {
  double p50, p99, mean;
};

// Takes the samples by value, so sorting reorders only this copy. The mean is summed over all
// samples, outliers included.
Stats stats(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  // A percentile is the sorted sample at index q * size, cut to a whole number, with no
  // interpolation. With 5000 samples p50 reads index 2500 and p99 index 4950; the clamp would
  // matter only for q = 1.
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
  return {at(0.50), at(0.99), std::accumulate(us.begin(), us.end(), 0.0) / us.size()};
}

void report(const char* what, const Stats& s) {
  std::printf("%-34s p50 %8.1f us   p99 %8.1f us   mean %8.1f us\n", what, s.p50, s.p99, s.mean);
}

class Client {
 public:
  // Connects once and fetches the window page before any invoke, because that response supplies
  // the cookie which invoke sends back.
  explicit Client(const std::string& window_url) {
    // http://127.0.0.1:PORT/__zv/window/TOKEN
    std::string rest = window_url.substr(std::string("http://").size());
    host_ = rest.substr(0, rest.find('/'));
    token_ = rest.substr(rest.rfind('/') + 1);
    port_ = host_.substr(host_.find(':') + 1);
    asio::ip::tcp::resolver resolver(ioc_);
    asio::connect(stream_.socket(), resolver.resolve("127.0.0.1", port_));
    http::request<http::string_body> req{http::verb::get, "/__zv/window/" + token_, 11};
    req.set(http::field::host, host_);
    auto res = send(req);
    std::string cookie(res[http::field::set_cookie]);
    // Keeps only the name=value pair: "k=v; Path=/" becomes "k=v", as attributes are not sent back
    // in a Cookie header.
    cookie_ = cookie.substr(0, cookie.find(';'));
  }

  std::string invoke(const std::string& command, const std::string& body) {
    http::request<http::string_body> req{http::verb::post, "/__zv/invoke/" + command, 11};
    req.set(http::field::host, host_);
    req.set(http::field::origin, "http://" + host_);
    req.set(http::field::cookie, cookie_);
    req.set("x-zv-window", token_);
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    return send(req).body();
  }

 private:
  // Blocks until the whole response has been read, so one request at a time is in flight and the
  // samples show latency, not throughput.
  http::response<http::string_body> send(http::request<http::string_body>& req) {
    req.keep_alive(true);
    http::write(stream_, req);
    http::response<http::string_body> res;
    // buffer_ outlives the call because a read may take in bytes past the current message, which
    // the next read must find there.
    http::read(stream_, buffer_, res);
    return res;
  }

  // Declared before stream_, which is constructed from it and must be destroyed first.
  asio::io_context ioc_;
  beast::tcp_stream stream_{ioc_};
  beast::flat_buffer buffer_;
  std::string host_, token_, port_, cookie_;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5000;
  fs::path tmp = fs::temp_directory_path() / fmt::format("zv-bench-invoke-{}", ::getpid());
  // The folders and the variables naming them are set up before the loop thread starts, since
  // setenv must not race with other threads reading the environment.
  fs::create_directories(tmp / "config");
  fs::create_directories(tmp / "data");
  ::setenv("ZINDLE_VELLIX_CONFIG_DIR", (tmp / "config").c_str(), 1);
  ::setenv("ZINDLE_VELLIX_DATA_DIR", (tmp / "data").c_str(), 1);
  ::setenv("ZINDLE_VELLIX_HEADLESS_URLS", (tmp / "windows.jsonl").c_str(), 1);

  zv::app::CommandTable table = zv::app::build_command_table();
  table.add_sync("bench_echo", zv::app::params(zv::app::text{"text"}), [](const std::string& t) { return t; });
  table.add_async("bench_echo_async", zv::app::params(zv::app::text{"text"}), [](const std::string& t) { return t; });
  // Rows must be added before this point: the table is const from here on, shared by the bridge
  // and the in-process calls below.
  auto shared = std::make_shared<const zv::app::CommandTable>(std::move(table));

  zv::app::BridgeOptions bridge;
  bridge.table = shared;
  zv::platform::BackendOptions options;
  zv::platform::WindowSpec main;
  // The same label is used below to look up the window's URL.
  main.label = "main";
  options.windows.push_back(main);
  options.handler = std::make_shared<zv::app::BridgeHandler>(bridge);
  zv::platform::headless::HeadlessBackend backend(std::move(options), true);
  std::promise<void> started;
  // run holds this thread until the exit call at the end, leaving the initial thread free to act
  // as the client.
  std::thread loop([&] {
    backend.run([&](zv::platform::AppHandle&) -> zv::core::Status {
      started.set_value();
      return {};
    });
  });
  // Waits for the callback inside run, so the window URL is not requested before the backend has
  // started.
  started.get_future().wait();

  Client client(backend.window_url("main"));
  auto measure = [&](const std::string& command, const std::string& body) {
    // One tenth of the rounds, at most 200, go untimed: 5000 rounds give 200, 500 give 50.
    for (int i = 0; i < std::min(rounds / 10, 200); ++i) client.invoke(command, body);  // warm-up
    std::vector<double> us;
    us.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
      auto t0 = Clock::now();
      client.invoke(command, body);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return stats(std::move(us));
  };

  std::printf("invoke round trips over the loopback server, %d rounds each\n", rounds);
  Stats sync = measure("bench_echo", R"({"text":"hello"})");
  report("sync row (bench_echo)", sync);
  Stats async = measure("bench_echo_async", R"({"text":"hello"})");
  report("async row (bench_echo_async)", async);
  report("app_name (loads config.json)", measure("app_name", "{}"));

  std::vector<double> in_process;
  in_process.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    // Built anew each round because the call consumes it, and before the clock starts so that
    // parsing the JSON is not counted.
    zv::app::Invocation inv;
    inv.command = "bench_echo";
    inv.payload = zv::json::parse(R"({"text":"hello"})").value();
    auto t0 = Clock::now();
    zv::app::app_invoke_handler(shared, std::move(inv), [](zv::app::Answer) {});
    in_process.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Stats direct = stats(std::move(in_process));
  report("sync row, dispatch only", direct);
  // Divides the whole round trip by the dispatch alone: 100 us against 2 us prints 50.0x, and 1.0x
  // would mean the transport adds nothing.
  std::printf("transport share of the sync round trip (p50): %.1fx the dispatch alone\n", sync.p50 / direct.p50);
  std::printf("async over sync (p50): %.2f\n", async.p50 / sync.p50);

  // The exit request must precede the join, which waits for run to return; the folder is deleted
  // only after that, when the loop thread can no longer use it.
  backend.app().exit(0);
  loop.join();
  fs::remove_all(tmp);
  return 0;
}
