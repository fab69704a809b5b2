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
//                 empty page with WebKit's defaults: the first screen on which
//                 at least half of that area is the web view's white (GTK's
//                 own window background is not pure white);
//   empty, CPU    the same in the drawing mode the application picks on a
//                 machine without a GPU (no accelerated compositing, see
//                 platform/gtk/render_policy.h); run only on such a
//                 machine, where it tells what the interface itself costs.
// One unmeasured warm-up run of each, then they alternate. Prints every run,
// the medians and the ratios. Two seconds after the first paint the
// proportional set size (PSS) of the process and all its descendants (the web
// engine's processes) is read as well, the memory with the interface shown,
// with the share of each kind of process, and their anonymous memory. PSS
// splits each shared page among the processes that map it, so it moves with
// whatever else on the machine maps the same libraries and fonts (other
// WebKit programs); anonymous memory is the process's own and does not.
// Reports numbers only, never a verdict.
//
// Usage: bench_gtk_cold_start [runs per program, default 5] [other application binary...]
// (each further argument is another build, an earlier one for instance,
// measured in the same alternation and compared with the same references).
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
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/gtk/render_policy.h"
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

struct Kib {
  long pss = 0;
  long anon = 0;
};

// PSS and anonymous memory in KiB of the process and its descendants, from
// /proc, by process: "ui" for `root` itself, else the descendant's name
// (WebKitWebProcess, ...).
std::map<std::string, Kib> tree_memory_kib(pid_t root) {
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
  std::map<std::string, Kib> out;
  for (pid_t pid : tree) {
    std::string name = "ui";
    if (pid != root) {
      if (std::FILE* c = std::fopen(fmt::format("/proc/{}/comm", pid).c_str(), "r")) {
        char comm[64] = {};
        if (std::fgets(comm, sizeof comm, c)) name = comm;
        std::fclose(c);
        while (!name.empty() && name.back() == '\n') name.pop_back();
      }
    }
    std::FILE* f = std::fopen(fmt::format("/proc/{}/smaps_rollup", pid).c_str(), "r");
    if (!f) continue;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      long kib = 0;
      if (std::sscanf(line, "Pss: %ld kB", &kib) == 1) out[name].pss += kib;
      if (std::sscanf(line, "Anonymous: %ld kB", &kib) == 1) out[name].anon += kib;
    }
    std::fclose(f);
  }
  return out;
}

struct Run {
  double ms = 0;
  double pss_mib = 0;
  std::map<std::string, double> by_process;       // PSS, MiB
  std::map<std::string, double> anon_by_process;  // MiB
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
      for (const auto& [name, kib] : tree_memory_kib(child->pid)) {
        ms->by_process[name] = double(kib.pss) / 1024.0;
        ms->anon_by_process[name] = double(kib.anon) / 1024.0;
        ms->pss_mib += double(kib.pss) / 1024.0;
      }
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

  struct Program {
    std::string name;
    std::string path;
    std::vector<std::string> env;
    Painted painted;
    std::vector<Run> runs;
  };
  std::vector<Program> programs{
      {"empty web view", ZV_EMPTY_WEBVIEW_BINARY, empty_env, empty_painted, {}},
      {"application", ZV_APP_BINARY, app_env, app_painted, {}},
  };
  for (int i = 2; i < argc; ++i)
    programs.push_back({fmt::format("application {}", argv[i]), argv[i], app_env, app_painted, {}});
  if (!zv::platform::gtk::has_render_node("/dev/dri")) {
    auto cpu_env = empty_env;
    cpu_env.push_back("WEBKIT_DISABLE_COMPOSITING_MODE=1");
    programs.insert(programs.begin() + 1,
                    Program{"empty web view, CPU drawing", ZV_EMPTY_WEBVIEW_BINARY, cpu_env, empty_painted, {}});
  }
  const std::size_t references = programs.size() - 1 - std::size_t(std::max(0, argc - 2));
  for (const auto& p : programs) measure(screen, empty, p.path, p.env, p.painted);

  std::printf("cold start to first paint under Xvfb (milliseconds from the spawn; PSS two seconds later)\n");
  for (int i = 0; i < runs; ++i) {
    std::string line = fmt::format("run {}:", i + 1);
    for (auto& p : programs) {
      auto r = measure(screen, empty, p.path, p.env, p.painted);
      line += fmt::format(" {} {};", p.name, r ? fmt::format("{:.1f} ms, {:.0f} MiB", r->ms, r->pss_mib) : "timeout");
      if (r) p.runs.push_back(*r);
    }
    line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  XCloseDisplay(screen.display);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  for (const auto& p : programs) {
    if (p.runs.empty()) {
      std::fprintf(stderr, "no complete measurement of the %s\n", p.name.c_str());
      return 1;
    }
  }
  auto med = [](const Program& p, const std::function<double(const Run&)>& of) {
    std::vector<double> v;
    for (const auto& r : p.runs) v.push_back(of(r));
    return median(v);
  };
  for (std::size_t a = references; a < programs.size(); ++a) {
    const Program& app = programs[a];
    const double app_ms = med(app, [](const Run& r) { return r.ms; });
    const double app_pss = med(app, [](const Run& r) { return r.pss_mib; });
    for (std::size_t i = 0; i < references; ++i) {
      const Program& ref = programs[i];
      const double ms = med(ref, [](const Run& r) { return r.ms; });
      const double pss = med(ref, [](const Run& r) { return r.pss_mib; });
      std::printf("first paint, median: %s %.1f ms, %s %.1f ms, ratio %.2f\n", app.name.c_str(), app_ms,
                  ref.name.c_str(), ms, app_ms / ms);
      std::printf("PSS with the interface shown, median: %s %.0f MiB, %s %.0f MiB, ratio %.2f, %+.0f MiB\n",
                  app.name.c_str(), app_pss, ref.name.c_str(), pss, app_pss / pss, app_pss - pss);
    }
  }
  using ByProcess = std::map<std::string, double> Run::*;
  for (auto [what, of] : {std::pair<const char*, ByProcess>{"PSS", &Run::by_process},
                          std::pair<const char*, ByProcess>{"anonymous memory", &Run::anon_by_process}}) {
    for (const auto& p : programs) {
      std::map<std::string, std::vector<double>> by;
      for (const auto& r : p.runs) {
        for (const auto& [name, mib] : r.*of) by[name].push_back(mib);
      }
      std::string line;
      for (const auto& [name, v] : by) line += fmt::format(" {} {:.0f},", name, median(v));
      line.pop_back();
      std::printf("%s by process, median MiB, %s:%s\n", what, p.name.c_str(), line.c_str());
    }
  }
  return 0;
}
