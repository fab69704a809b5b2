// Sync end to end through the cloud store against the tests' loopback fake
// of the cloud service on 127.0.0.1, with end-to-end encryption and the
// default key derivation (600,000 rounds): a first sync of 1,000 notes
// (1-5 KB) and the second device's first sync of them, first with the fake
// answering at once, then with each answer 20 ms late, as over a real
// network's round trip. Reports wall time and the requests the fake saw.
// Each run is a child process of its own, so that its key cache is its own;
// the fake serves from this process. Numbers are reported, never judged.
//
//   bench_cloud_sync [NOTES [DELAY_MS]]     (default 1,000 and 20)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "in_child.h"
#include "services/cloud/fake_cloud.h"
#include "services/sync/run.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using namespace zv;
namespace fs = std::filesystem;

constexpr const char* kToken = "bench-token";
constexpr const char* kPassphrase = "bench passphrase";

void make_notes(const fs::path& dir, int notes) {
  std::mt19937 rng(42);
  for (int i = 0; i < notes; ++i) {
    std::string text(1024 + rng() % 4096, 'a');
    for (auto& c : text) c = static_cast<char>('a' + rng() % 26);
    test_support::write_text(dir / "notes" / (std::to_string(i) + "_note-" + std::to_string(i) + ".md"), text);
  }
}

struct Figures {
  double seconds = 0;
  bool ok = false;
};

// One timed sync of `dir` in a child process.
Figures timed_sync(const std::string& server, const fs::path& dir, const std::string& device) {
  return bench::in_child<Figures>([&] {
    sync::SyncConfig config = sync::default_sync_config();
    config.provider = sync::SyncProvider::cloud;
    config.server_url = server;
    config.device_name = device;
    Figures f;
    const auto start = std::chrono::steady_clock::now();
    auto r = sync::run_sync(sync::SyncRequest{dir, config, kToken, kPassphrase, {}});
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.ok = r.has_value();
    if (!r) std::fprintf(stderr, "sync failed: %s %s\n", r.error().code.c_str(), r.error().message.c_str());
    return f;
  });
}

// Syncs `dir` and prints its line.
void sync_and_report(const cloud::test::FakeCloud& fake, const std::string& name, const fs::path& dir,
                     const std::string& device) {
  const std::size_t before = fake.requests().size();
  const Figures f = timed_sync(fake.url(), dir, device);
  std::printf("%-54s %8.3f s  %6zu requests%s\n", name.c_str(), f.seconds, fake.requests().size() - before,
              f.ok ? "" : "  [FAILED]");
}

}  // namespace

int main(int argc, char** argv) {
  const int notes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int delay = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
  for (const int ms : {0, delay}) {
    cloud::test::FakeCloud fake(kToken);
    fake.set_answer_delay(std::chrono::milliseconds(ms));
    fake.set_key(kPassphrase);  // the account's key in escrow, as the log-in leaves it
    test_support::TempDir a("bench-cloud-a"), b("bench-cloud-b");
    make_notes(a.path(), notes);
    const std::string label =
        " (" + std::to_string(notes) + " notes, cloud, answers " + std::to_string(ms) + " ms late)";
    sync_and_report(fake, "first sync" + label, a.path(), "desk");
    sync_and_report(fake, "second device's first sync" + label, b.path(), "laptop");
  }
  return 0;
}
