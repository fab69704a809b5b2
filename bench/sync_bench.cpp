// Sync end to end against a private Apache mod_dav on 127.0.0.1, with
// end-to-end encryption and the default key derivation (600,000 rounds):
// a corpus of 1,000 notes (1-5 KB) and 100 pictures (about 5 MB in all).
// Reports wall time, requests sent and peak memory for a first sync, a second
// device's first sync and a no-op sync, and a no-op over 10,000 notes.
// Each phase runs in a child process of its own, so that its peak memory and
// its key cache are its own; a no-op runs after one untimed no-op in the same
// process, as in the long-lived application. Numbers are reported, never judged.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "services/sync/sync_run.h"
#include "support/apache_dav.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using namespace zv;
namespace fs = std::filesystem;

// Counts the requests a run sends through its store.
class CountingStore : public sync::RemoteStore {
 public:
  explicit CountingStore(sync::RemoteStore& inner) : inner_(inner) {}
  core::Status check() override { return ++n, inner_.check(); }
  core::Result<std::vector<sync::Entry>> list(std::string_view f) override { return ++n, inner_.list(f); }
  core::Result<std::optional<sync::RemoteFile>> download_with_progress(std::string_view p,
                                                                       const sync::DownloadProgress& cb,
                                                                       std::uint64_t max_bytes) override {
    return ++n, inner_.download_with_progress(p, cb, max_bytes);
  }
  core::Result<std::optional<std::string>> upload(std::string_view p, std::string c,
                                                  std::optional<std::string> e) override {
    return ++n, inner_.upload(p, std::move(c), e);
  }
  core::Result<bool> upload_new(std::string_view p, std::string c) override {
    return ++n, inner_.upload_new(p, std::move(c));
  }
  core::Status remove(std::string_view p) override { return ++n, inner_.remove(p); }
  core::Status create_dir(std::string_view p) override { return ++n, inner_.create_dir(p); }
  std::string root_url() const override { return inner_.root_url(); }
  core::Status report_image_objects(const std::vector<std::string>& ids) override {
    return inner_.report_image_objects(ids);
  }
  long n = 0;

 private:
  sync::RemoteStore& inner_;
};

struct Figures {
  double seconds = 0;
  long requests = 0;
  long peak_kib = 0;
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

// Runs `warmups` untimed syncs and one timed sync in a child process.
Figures phase(const sync::SyncConfig& config, const fs::path& dir, int warmups) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto store = sync::build_sync_store(config, test_support::ApacheDav::kPassword);
    Figures f;
    if (store) {
      sync::SyncRequest request{dir, config, test_support::ApacheDav::kPassword, "bench passphrase", {}};
      for (int i = 0; i < warmups; ++i) (void)sync::run_sync_with_store(**store, request);
      CountingStore counting(**store);
      const auto start = std::chrono::steady_clock::now();
      auto r = sync::run_sync_with_store(counting, request);
      f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      f.requests = counting.n;
      f.ok = r.has_value();
      if (!r) std::fprintf(stderr, "sync failed: %s %s\n", r.error().code.c_str(), r.error().message.c_str());
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      f.peak_kib = u.ru_maxrss;
    }
    if (write(fds[1], &f, sizeof f) != sizeof f) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  if (read(fds[0], &f, sizeof f) != sizeof f) f = {};
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

// peer: the mature peer's time for the same phase, 0 when none is known.
void report(const char* name, const Figures& f, double target, double peer) {
  std::printf("%-40s %8.3f s  %6ld requests  %7.1f MiB peak  %.2f of the %.1f s target", name, f.seconds, f.requests,
              f.peak_kib / 1024.0, f.seconds / target, target);
  if (peer > 0) std::printf("  (mature peer %.1f s: %.1fx)", peer, peer / f.seconds);
  std::printf("%s\n", f.ok ? "" : "  [FAILED]");
}

}  // namespace

int main() {
  test_support::ApacheDav dav;
  if (!dav.ok()) {
    std::fprintf(stderr, "no Apache: %s\n", dav.why_not().c_str());
    return 1;
  }
  test_support::TempDir a("bench-a"), b("bench-b"), c("bench-c");
  make_corpus(a.path(), 1000, 100);
  const auto cfg_a = config_for(dav, "素舟", "desk");
  const auto cfg_b = config_for(dav, "素舟", "laptop");
  report("first sync (1,000 notes, 100 pictures)", phase(cfg_a, a.path(), 0), 1.6, 31.7);
  report("second device's first sync", phase(cfg_b, b.path(), 0), 2.5, 46.7);
  report("no-op sync", phase(cfg_a, a.path(), 1), 0.2, 2.1);

  make_corpus(c.path(), 10000, 0);
  const auto cfg_c = config_for(dav, "素舟-10000", "desk");
  (void)phase(cfg_c, c.path(), 0);
  report("no-op sync over 10,000 notes", phase(cfg_c, c.path(), 1), 0.5, 0);
  return 0;
}
