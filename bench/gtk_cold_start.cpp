// Cold start to first paint under Xvfb, as a ratio to an empty WebKitGTK window.
//
// Each run starts a fresh process on the same private X server and watches the
// screen (XGetImage of the root window every few milliseconds) from the
// moment of the spawn until the window's web content shows:
//   application   zindle-vellix with the embedded interface, on temporary data
//                 and configuration folders: the first screen on which at
//                 least 1% of the main window's area differs from the empty
//                 screen (its window is transparent, so nothing shows before
//                 the page paints);
//   empty         bench_empty_webview, a window of the same size loading an
//                 empty page: the first screen on which at least half of that
//                 area is the web view's white (GTK's own window background is
//                 not pure white).
// One unmeasured warm-up run of each, then the two alternate. Prints every run,
// the medians and application / empty. Two seconds after the first paint the
// proportional set size (PSS) of the process and all its descendants (the web
// engine's processes) is read as well, the memory with the interface shown.
// Reports numbers only, never a verdict.
//
// Usage: bench_gtk_cold_start [runs per program, default 5]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/x_session.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kWindowArea = 1180 * 760;

struct ScreenReader {
  Display* display = nullptr;
  Window root = 0;
  int width = 0;
  int height = 0;

  std::vector<std::uint32_t> grab() const {
    XImage* img = XGetImage(display, root, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    std::vector<std::uint32_t> px;
    if (!img) return px;
    px.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) px[std::size_t(y) * width + x] = XGetPixel(img, x, y) & 0xFFFFFF;
    }
    XDestroyImage(img);
    return px;
  }
};

struct Child {
  pid_t pid = -1;
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

std::optional<Child> start(const std::string& program, const std::vector<std::string>& env_extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& e : env_extra) env.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return Child{pid};
}

// PSS in KiB of the process and its descendants, from /proc.
long tree_pss_kib(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::FILE* f = std::fopen((entry.path() / "stat").c_str(), "r");
    if (!f) continue;
    char buf[1024] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string stat(buf, n);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    parents.emplace_back(std::atoi(name.c_str()), ppid);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  long total = 0;
  for (pid_t pid : tree) {
    std::FILE* f = std::fopen(fmt::format("/proc/{}/smaps_rollup", pid).c_str(), "r");
    if (!f) continue;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      long kib = 0;
      if (std::sscanf(line, "Pss: %ld kB", &kib) == 1) total += kib;
    }
    std::fclose(f);
  }
  return total;
}

struct Run {
  double ms = 0;
  double pss_mib = 0;
};

using Painted = std::function<bool(const std::vector<std::uint32_t>& now, const std::vector<std::uint32_t>& empty)>;

// Milliseconds from the spawn to the first painted screen and the PSS two
// seconds later; nothing on timeout.
std::optional<Run> measure(const ScreenReader& screen, const std::vector<std::uint32_t>& empty,
                           const std::string& program, const std::vector<std::string>& env, const Painted& painted) {
  auto t0 = Clock::now();
  auto child = start(program, env);
  if (!child) return std::nullopt;
  std::optional<Run> ms;
  while (Clock::now() - t0 < 30s) {
    auto now = screen.grab();
    auto at = Clock::now();
    if (!now.empty() && painted(now, empty)) {
      ms = Run{std::chrono::duration<double, std::milli>(at - t0).count()};
      std::this_thread::sleep_for(2s);
      ms->pss_mib = double(tree_pss_kib(child->pid)) / 1024.0;
      break;
    }
    if (waitpid(child->pid, nullptr, WNOHANG) == child->pid) {
      child->pid = -1;
      break;
    }
  }
  child->stop();
  // Wait until the screen is empty again before the next run.
  auto until = Clock::now() + 5s;
  while (Clock::now() < until && screen.grab() != empty) std::this_thread::sleep_for(20ms);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto& x = zv::test::XSession::get();
  if (!x.ok()) {
    std::fprintf(stderr, "no X server: %s\n", x.why_not().c_str());
    return 1;
  }
  ScreenReader screen;
  screen.display = XOpenDisplay(x.display().c_str());
  if (!screen.display) {
    std::fprintf(stderr, "cannot open display %s\n", x.display().c_str());
    return 1;
  }
  screen.root = DefaultRootWindow(screen.display);
  screen.width = DisplayWidth(screen.display, DefaultScreen(screen.display));
  screen.height = DisplayHeight(screen.display, DefaultScreen(screen.display));
  std::this_thread::sleep_for(300ms);
  const auto empty = screen.grab();

  fs::path tmp = fs::temp_directory_path() / fmt::format("zv-bench-start-{}", ::getpid());
  for (const char* d : {"data", "config", "instance", "xdg-data", "xdg-cache"}) fs::create_directories(tmp / d);
  std::vector<std::string> app_env{
      "ZINDLE_VELLIX_BACKEND=gtk",
      "ZINDLE_VELLIX_DATA_DIR=" + (tmp / "data").string(),
      "ZINDLE_VELLIX_CONFIG_DIR=" + (tmp / "config").string(),
      "ZINDLE_VELLIX_INSTANCE_DIR=" + (tmp / "instance").string(),
      "XDG_DATA_HOME=" + (tmp / "xdg-data").string(),
      "XDG_CACHE_HOME=" + (tmp / "xdg-cache").string(),
  };
  std::vector<std::string> empty_env{
      "XDG_DATA_HOME=" + (tmp / "xdg-data").string(),
      "XDG_CACHE_HOME=" + (tmp / "xdg-cache").string(),
  };

  Painted app_painted = [](const auto& now, const auto& before) {
    long changed = 0;
    for (std::size_t i = 0; i < now.size(); i += 3) changed += now[i] != before[i];
    return changed * 3 >= kWindowArea / 100;
  };
  Painted empty_painted = [](const auto& now, const auto&) {
    long white = 0;
    for (std::size_t i = 0; i < now.size(); i += 3) white += now[i] == 0xFFFFFF;
    return white * 3 >= kWindowArea / 2;
  };

  const std::string app = ZV_APP_BINARY;
  const std::string reference = ZV_EMPTY_WEBVIEW_BINARY;
  measure(screen, empty, app, app_env, app_painted);
  measure(screen, empty, reference, empty_env, empty_painted);

  std::vector<double> app_ms, empty_ms, app_pss, empty_pss;
  std::printf("cold start to first paint under Xvfb (milliseconds from the spawn; PSS two seconds later)\n");
  for (int i = 0; i < runs; ++i) {
    auto a = measure(screen, empty, app, app_env, app_painted);
    auto e = measure(screen, empty, reference, empty_env, empty_painted);
    auto text = [](const std::optional<Run>& r) {
      return r ? fmt::format("{:.1f} ms, {:.0f} MiB", r->ms, r->pss_mib) : std::string("timeout");
    };
    std::printf("run %d: application %s; empty web view %s\n", i + 1, text(a).c_str(), text(e).c_str());
    if (a) {
      app_ms.push_back(a->ms);
      app_pss.push_back(a->pss_mib);
    }
    if (e) {
      empty_ms.push_back(e->ms);
      empty_pss.push_back(e->pss_mib);
    }
  }
  XCloseDisplay(screen.display);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  if (app_ms.empty() || empty_ms.empty()) {
    std::fprintf(stderr, "no complete measurement\n");
    return 1;
  }
  double a = median(app_ms), e = median(empty_ms);
  std::printf("median: application %.1f, empty web view %.1f, ratio %.2f\n", a, e, a / e);
  double ap = median(app_pss), ep = median(empty_pss);
  std::printf("PSS with the interface shown: application %.0f MiB, empty web view %.0f MiB, ratio %.2f, +%.0f MiB\n",
              ap, ep, ap / ep, ap - ep);
  return 0;
}
