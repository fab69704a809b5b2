// Three data directories edit and synchronise at the same time through a proxy
// that spoils about one request in twelve to a real Apache mod_dav: 503
// answers, stalls, answers cut part way, answers dropped after the server acted,
// connections closed at once. Every round each device writes a note of its own
// and rewrites the one note only it writes; every other round it also appends
// a line to a note all three write and adds a todo; then it synchronises (a
// failed run is allowed) and pauses a moment. Then the
// faults stop and each device synchronises twice. All three must hold the same
// notes and todos, every note and todo written is there, each single-writer
// note holds its last text, and every line appended to the shared note is in
// that note or in a conflict copy.
//
// ZV_SYNC_FAULT_ROUNDS sets the rounds per device (default 10), ZV_SYNC_FAULT_SEED the
// faults drawn, ZV_SYNC_FAULT_TRACE=1 prints why each failed run failed.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "core/json/json.h"
#include "services/sync/run.h"
#include "support/apache_dav.h"
#include "support/fault_proxy.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zv::sync {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

int rounds_wanted() {
  const char* v = std::getenv("ZV_SYNC_FAULT_ROUNDS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 10;
}

std::uint16_t port_of(const std::string& url) {
  // "http://127.0.0.1:PORT/"
  const auto colon = url.rfind(':');
  return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

// With ZV_SYNC_FAULT_TRACE set, one line a run: what it did, or why it failed.
void trace(const std::string& what, const core::Result<SyncReport>& run) {
  if (std::getenv("ZV_SYNC_FAULT_TRACE") == nullptr) return;
  const std::string line =
      run ? fmt::format("{}: up {} down {} deleted here {} deleted there {} merged {} conflicts {}\n", what,
                        run->uploaded, run->downloaded, run->deleted_local, run->deleted_remote, run->merged,
                        run->conflicts.size())
          : fmt::format("{}: {} {}\n", what, run.error().code, run.error().message);
  std::fputs(line.c_str(), stderr);
}

struct Device {
  explicit Device(std::string name) : name(name), dir("sync-faults-" + name) {
    config = default_sync_config();
    config.device_name = std::move(name);
    config.account = test_support::ApacheDav::kUser;
    config.kdf_iterations = 2;  // the derivation's cost is not under test here
  }
  std::string name;
  test_support::TempDir dir;
  SyncConfig config;
  int runs_ok = 0;
  int runs_failed = 0;
  std::map<std::string, int> failures;  // error code to count
  fs::path path(const std::string& rel) const { return dir.path() / rel; }

  core::Result<SyncReport> sync() {
    return run_sync(SyncRequest{dir.path(), config, test_support::ApacheDav::kPassword, "correct horse battery", {}});
  }

  // One round of a user's edits; each is on disk before the run that follows.
  void edit(int round) {
    write_text(path("notes/" + name + "-" + std::to_string(round) + "_R.md"),
               name + " wrote round " + std::to_string(round));
    write_text(path("notes/own-" + name + "_O.md"), name + " latest " + std::to_string(round));
    if (round % 2 != (name == "laptop" ? 1 : 0)) return;
    const fs::path shared = path("notes/shared_S.md");
    std::string text = fs::exists(shared) ? read_text(shared) : std::string("shared\n");
    write_text(shared, text + name + " line " + std::to_string(round) + "\n");
    add_todo(name + "-t" + std::to_string(round));
  }

  void add_todo(const std::string& id) {
    const fs::path file = path("todos.json");
    json::Value doc = json::Value::object();
    if (fs::exists(file)) {
      auto read = json::parse_document(read_text(file));
      ASSERT_TRUE(read) << name << " reads todos.json";
      doc = std::move(*read);
    }
    if (doc.find("todos") == nullptr) doc.set("todos", json::Value::array());
    json::Value todo = json::Value::object();
    todo.set("id", id);
    todo.set("text", "todo " + id);
    todo.set("createdAt", "2026-01-01T00:00:00Z");
    todo.set("updatedAt", "2026-01-01T00:00:00Z");
    doc.find("todos")->push_back(std::move(todo));
    write_text(file, json::to_string(doc));
  }

  std::set<std::string> todo_ids() const {
    std::set<std::string> ids;
    auto doc = json::parse_document(read_text(path("todos.json")));
    EXPECT_TRUE(doc) << name;
    if (!doc) return ids;
    for (const json::Value& t : doc->find("todos")->as_array()) ids.insert(t.find("id")->as_string());
    return ids;
  }

  // Relative path to content of every file under notes/.
  std::map<std::string, std::string> notes() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(path("notes"))) {
      if (e.is_regular_file()) out[fs::relative(e.path(), dir.path()).generic_string()] = read_text(e.path());
    }
    return out;
  }

  // Every text this device keeps of the shared note: the note and its other
  // versions, which are notes of their own in the list or archived copies.
  std::string shared_texts() const {
    std::string all;
    for (const auto& [file, text] : notes()) all += text;
    const fs::path archive = path(".zindle-sync/conflict-archive");
    if (fs::exists(archive)) {
      for (const auto& e : fs::recursive_directory_iterator(archive)) {
        if (e.is_regular_file()) all += read_text(e.path());
      }
    }
    return all;
  }
};

TEST(SyncUnderFaults, ThreeDevicesThroughAFaultyLinkConvergeAndLoseNoEdit) {
  test_support::ApacheDav server;
  ASSERT_TRUE(server.ok()) << server.why_not();
  const char* seed = std::getenv("ZV_SYNC_FAULT_SEED");
  test_support::FaultProxy proxy(port_of(server.url()), seed ? std::atoi(seed) : 20261226);
  ASSERT_TRUE(proxy.ok());
  const int rounds = rounds_wanted();

  Device a("desk"), b("laptop"), c("tablet");
  Device* devices[] = {&a, &b, &c};
  for (Device* d : devices) {
    d->config.server_url = proxy.url();
    d->config.remote_dir = "faults";
  }
  // The folder is set up before the faults begin, as by a first device.
  write_text(a.path("notes/start_S.md"), "start");
  auto first = a.sync();
  ASSERT_TRUE(first) << "a clean first run: " << first.error().code << " " << first.error().message;

  proxy.set_fault_rate(0.08);
  {
    std::vector<std::jthread> users;
    for (Device* d : devices) {
      users.emplace_back([d, rounds] {
        for (int r = 0; r < rounds; ++r) {
          d->edit(r);
          auto run = d->sync();
          (run ? d->runs_ok : d->runs_failed) += 1;
          if (!run) d->failures[run.error().code] += 1;
          trace(d->name + " round " + std::to_string(r), run);
          std::this_thread::sleep_for(std::chrono::milliseconds(100 * (r % 3)));
        }
      });
    }
  }

  proxy.set_fault_rate(0);
  for (int pass = 0; pass < 2; ++pass) {
    for (Device* d : devices) {
      auto r = d->sync();
      trace(d->name + " without faults", r);
      ASSERT_TRUE(r) << d->name << " after the faults: " << r.error().code << " " << r.error().message;
    }
  }

  // The same notes and todos everywhere.
  EXPECT_EQ(a.notes(), b.notes());
  EXPECT_EQ(a.notes(), c.notes());
  EXPECT_EQ(read_text(a.path("todos.json")), read_text(b.path("todos.json")));
  EXPECT_EQ(read_text(a.path("todos.json")), read_text(c.path("todos.json")));

  // Nothing written is lost.
  const auto notes = a.notes();
  const auto todos = a.todo_ids();
  std::string shared_kept;
  for (Device* d : devices) shared_kept += d->shared_texts();
  int lost = 0;
  for (Device* d : devices) {
    for (int r = 0; r < rounds; ++r) {
      const std::string round = std::to_string(r);
      auto note = notes.find("notes/" + d->name + "-" + round + "_R.md");
      if (note == notes.end() || note->second != d->name + " wrote round " + round) {
        ADD_FAILURE() << d->name << "'s note of round " << r << " is lost";
        ++lost;
      }
      if (r % 2 != (d->name == "laptop" ? 1 : 0)) continue;
      if (!todos.contains(d->name + "-t" + round)) {
        ADD_FAILURE() << d->name << "'s todo of round " << r << " is lost";
        ++lost;
      }
      if (shared_kept.find(d->name + " line " + round + "\n") == std::string::npos) {
        ADD_FAILURE() << d->name << "'s line of round " << r << " in the shared note is lost";
        ++lost;
      }
    }
    auto own = notes.find("notes/own-" + d->name + "_O.md");
    if (own == notes.end() || own->second != d->name + " latest " + std::to_string(rounds - 1)) {
      ADD_FAILURE() << d->name << "'s last text of its own note is lost: "
                    << (own == notes.end() ? std::string("no note") : own->second);
      ++lost;
    }
  }

  std::string figures = "sync under faults: " + std::to_string(rounds) + " rounds on 3 devices, runs";
  for (Device* d : devices) {
    figures += " " + d->name + " " + std::to_string(d->runs_ok) + " ok/" + std::to_string(d->runs_failed) + " failed";
    for (const auto& [code, n] : d->failures) figures += " (" + std::to_string(n) + " " + code + ")";
  }
  figures += "; requests:";
  for (const auto& [fault, n] : proxy.counts())
    figures += " " + std::to_string(n) + " " + test_support::FaultProxy::name(fault);
  figures += "; edits lost " + std::to_string(lost) + "\n";
  std::fputs(figures.c_str(), stderr);
}

}  // namespace
}  // namespace zv::sync
