// Sync end to end against a private Apache mod_dav on 127.0.0.1, with
// end-to-end encryption and the default key derivation (600,000 rounds):
// a corpus of 1,000 notes (1-5 KB) and 100 pictures (about 5 MB in all).
// Reports wall time, requests sent, the memory at the phase's start and its
// peak (VmHWM, reset at the start) for a first sync, a second device's first
// sync, a no-op sync and a sync after one note was edited (also half a
// second after another edit's sync, while the manifest's tag is still weak);
// then the first sync, a no-op and an edit over 10,000 notes without pictures.
// Beside each time: the CPU seconds the run took (all its threads) and those
// Apache took meanwhile, to tell whose work the time is.
// Each phase runs in a child process of its own, so that its peak memory and
// its key cache are its own; a no-op and an edit run after one untimed no-op
// in the same process, as in the long-lived application. Numbers are
// reported, never judged.
//
//   bench_sync [NOTES [LARGE_NOTES]]     (default 1,000 and 10,000)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "in_child.h"
#include "services/sync/run.h"
#include "support/apache_dav.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using namespace zv;
namespace fs = std::filesystem;

// Counts the requests a run sends through its store.
class CountingStore : public sync::remote::RemoteStore {
 public:
  explicit CountingStore(sync::remote::RemoteStore& inner) : inner_(inner) {}
  core::Status check() override { return ++n, inner_.check(); }
  core::Result<std::vector<sync::remote::Entry>> list(std::string_view f) override { return ++n, inner_.list(f); }
  core::Result<std::optional<sync::remote::RemoteFile>> download_with_progress(std::string_view p,
                                                                               const sync::remote::DownloadProgress& cb,
                                                                               std::uint64_t max_bytes) override {
    return ++n, inner_.download_with_progress(p, cb, max_bytes);
  }
  core::Result<sync::remote::ConditionalFile> download_if_changed(std::string_view p, const std::string& etag,
                                                                  std::uint64_t max_bytes) override {
    return ++n, inner_.download_if_changed(p, etag, max_bytes);
  }
  core::Result<std::optional<std::string>> upload(std::string_view p, std::string c,
                                                  std::optional<std::string> e) override {
    return ++n, inner_.upload(p, std::move(c), e);
  }
  core::Result<bool> upload_new(std::string_view p, std::string c) override {
    return ++n, inner_.upload_new(p, std::move(c));
  }
  // A prefetch is counted by the download that takes it.
  void prefetch(std::string_view p, std::uint64_t max_bytes) override { inner_.prefetch(p, max_bytes); }
  std::unique_ptr<sync::remote::PendingList> start_list(std::string_view f) override {
    return ++n, inner_.start_list(f);
  }
  core::Status queue_upload(std::string_view p, std::string c) override {
    return ++n, inner_.queue_upload(p, std::move(c));
  }
  core::Status finish_uploads() override { return inner_.finish_uploads(); }
  core::Result<std::optional<std::string>> lock(std::string_view p) override { return ++n, inner_.lock(p); }
  void unlock(std::string_view p, const std::string& token) override { ++n, inner_.unlock(p, token); }
  core::Status remove(std::string_view p) override { return ++n, inner_.remove(p); }
  core::Status create_dir(std::string_view p) override { return ++n, inner_.create_dir(p); }
  std::string root_url() const override { return inner_.root_url(); }
  core::Status report_image_objects(const std::vector<std::string>& ids) override {
    return inner_.report_image_objects(ids);
  }
  long n = 0;

 private:
  sync::remote::RemoteStore& inner_;
};

struct Figures {
  double seconds = 0;
  long requests = 0;
  long start_kib = 0;
  long peak_kib = 0;
  double client_cpu_s = 0;
  double server_cpu_s = 0;
  bool ok = false;
};

void make_corpus(const fs::path& dir, int notes, int pictures) {
  std::mt19937 rng(42);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (int i = 0; i < notes; ++i) {
    std::string text(1024 + rng() % 4096, 'a');
    for (auto& c : text) c = static_cast<char>('a' + rng() % 26);
    const fs::path p = dir / "notes" / (std::to_string(i) + "_note-" + std::to_string(i) + ".md");
    test_support::write_text(p, text);
    fs::last_write_time(p, old);
  }
  for (int i = 0; i < pictures; ++i) {
    std::string bytes(50 * 1024, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    const fs::path p = dir / "images" / std::to_string(i) / "p.png";
    test_support::write_text(p, bytes);
    fs::last_write_time(p, old);
  }
}

sync::SyncConfig config_for(const test_support::ApacheDav& dav, const std::string& folder, const std::string& device) {
  sync::SyncConfig c = sync::default_sync_config();
  c.server_url = dav.url();
  c.account = test_support::ApacheDav::kUser;
  c.remote_dir = folder;
  c.device_name = device;
  return c;
}

// A field of /proc/self/status in KiB, 0 when absent.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

// The CPU seconds (user and system) of this process's threads so far.
double own_cpu_s() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// The CPU seconds of a process and of its children, living and ended
// (Apache's workers are children of its main process).
double tree_cpu_s(pid_t root) {
  auto ticks = [](const fs::path& stat, pid_t* parent) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string f[15];
    for (auto& x : f) fields >> x;
    if (parent != nullptr) *parent = std::atoi(f[1].c_str());
    // utime, stime, cutime, cstime are fields 14-17 of the line, 12-15 after the name.
    return (std::atof(f[11].c_str()) + std::atof(f[12].c_str()) + std::atof(f[13].c_str()) + std::atof(f[14].c_str())) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
  };
  if (root <= 0) return 0;
  double total = ticks(fs::path("/proc") / std::to_string(root) / "stat", nullptr);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t parent = 0;
    const double t = ticks(e.path() / "stat", &parent);
    if (parent == root) total += t;
  }
  return total;
}

// Resets the peak resident size to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void edit_one_note(const fs::path& dir) {
  const fs::path p = dir / "notes" / "0_note-0.md";
  test_support::write_text(p, "edited " + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Runs `warmups` untimed syncs, then `before` and one timed sync, in a child process.
Figures phase(const test_support::ApacheDav& dav, const sync::SyncConfig& config, const fs::path& dir, int warmups,
              const std::function<void()>& before = {}) {
  return bench::in_child<Figures>([&] {
    auto store = sync::build_sync_store(config, test_support::ApacheDav::kPassword);
    Figures f;
    if (store) {
      sync::SyncRequest request{dir, config, test_support::ApacheDav::kPassword, "bench passphrase", {}};
      for (int i = 0; i < warmups; ++i) (void)sync::run_sync_with_store(**store, request);
      if (before) before();
      CountingStore counting(**store);
      reset_peak();
      f.start_kib = status_kib("VmRSS");
      const double client_cpu = own_cpu_s(), server_cpu = tree_cpu_s(dav.pid());
      const auto start = std::chrono::steady_clock::now();
      auto r = sync::run_sync_with_store(counting, request);
      f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      f.client_cpu_s = own_cpu_s() - client_cpu;
      f.server_cpu_s = tree_cpu_s(dav.pid()) - server_cpu;
      f.requests = counting.n;
      f.ok = r.has_value();
      if (!r) std::fprintf(stderr, "sync failed: %s %s\n", r.error().code.c_str(), r.error().message.c_str());
      f.peak_kib = status_kib("VmHWM");
    }
    return f;
  });
}

// One line per phase; scripts/bench.sh reads these lines.
void report(const std::string& name, const Figures& f, double target) {
  std::printf(
      "%-44s %8.3f s  %6ld requests  start %7.1f MiB  peak %7.1f MiB  %.2f of the %.1f s target  "
      "cpu %.2f s run, %.2f s server%s\n",
      name.c_str(), f.seconds, f.requests, f.start_kib / 1024.0, f.peak_kib / 1024.0, f.seconds / target, target,
      f.client_cpu_s, f.server_cpu_s, f.ok ? "" : "  [FAILED]");
}

}  // namespace

int main(int argc, char** argv) {
  const int notes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int large = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10'000;
  test_support::ApacheDav dav;
  if (!dav.ok()) {
    std::fprintf(stderr, "no Apache: %s\n", dav.why_not().c_str());
    return 1;
  }
  test_support::TempDir a("bench-a"), b("bench-b"), c("bench-c");
  make_corpus(a.path(), notes, notes / 10);
  const auto cfg_a = config_for(dav, "素舟", "desk");
  const auto cfg_b = config_for(dav, "素舟", "laptop");
  const std::string small = std::to_string(notes) + " notes, " + std::to_string(notes / 10) + " pictures";
  report("first sync (" + small + ")", phase(dav, cfg_a, a.path(), 0), 1.0);
  report("second device's first sync (" + small + ")", phase(dav, cfg_b, b.path(), 0), 1.5);
  report("no-op sync (" + small + ")", phase(dav, cfg_a, a.path(), 1), 0.1);
  report("one-edit sync (" + small + ")", phase(dav, cfg_a, a.path(), 1, [&] { edit_one_note(a.path()); }), 0.6);
  // The untimed run commits an edit too, half a second before the timed one
  // writes the manifest again: Apache still gives that manifest a weak tag.
  edit_one_note(a.path());
  report("one-edit sync, 0.5 s after a commit (" + small + ")",
         phase(dav, cfg_a, a.path(), 1,
               [&] {
                 edit_one_note(a.path());
                 std::this_thread::sleep_for(std::chrono::milliseconds(500));
               }),
         0.6);

  make_corpus(c.path(), large, 0);
  const auto cfg_c = config_for(dav, "素舟-large", "desk");
  const std::string big = std::to_string(large) + " notes";
  report("first sync (" + big + ")", phase(dav, cfg_c, c.path(), 0), 6.0);
  report("no-op sync (" + big + ")", phase(dav, cfg_c, c.path(), 1), 0.4);
  report("one-edit sync (" + big + ")", phase(dav, cfg_c, c.path(), 1, [&] { edit_one_note(c.path()); }), 0.6);
  return 0;
}
