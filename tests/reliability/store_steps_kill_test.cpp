// A child process runs store operations that move files inside notes/ (a
// category renamed or deleted, notes moved to another category) again and
// again and is killed with SIGKILL at a random point.
// After every kill the next start finds each note it had before: listed once,
// in one category, and readable with its text.
//
// ZV_CRASH_KILLS sets the number of kills per operation (default 100).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "config/app_paths.h"
#include "config/settings_file.h"
#include "core/atomic_file.h"
#include "services/notes/categories.h"
#include "services/notes/ops.h"
#include "services/notes/trash.h"
#include "support/keeping_recycle_bin.h"
#include "support/kills.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 120;

std::string body(int i) { return "<p>正文 " + std::to_string(i) + "</p>"; }

struct Case {
  const char* name;
  // Runs in the child, again and again where it can, until the kill.
  std::function<void(const config::AppPaths&, test_support::KeepingRecycleBin&)> run;
};

// A case prints as its name.
[[maybe_unused]] void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StoreStepsKill : public ::testing::TestWithParam<Case> {};

TEST_P(StoreStepsKill, EveryNoteIsThereOnceAfterAKill) {
  test_support::TempDir tmp("store-steps-kill");
  const config::AppPaths paths{tmp.path() / "config", tmp.path() / "data"};
  fs::create_directories(paths.config_dir);
  fs::create_directories(paths.data_dir);
  ASSERT_TRUE(config::save_app_config(paths, config::AppConfig{}));
  test_support::KeepingRecycleBin bin(tmp.path() / "bin");

  ASSERT_TRUE(services::create_category(paths, "甲"));
  std::map<std::string, std::string> bodies;  // id -> text
  for (int i = 0; i < kNotes; ++i) {
    auto note = services::create_note(paths, {"笔记 " + std::to_string(i), body(i), i % 2 ? "甲" : "", std::nullopt});
    ASSERT_TRUE(note);
    bodies[note->id] = body(i);
  }

  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  for (int round = 0; round < test_support::kills_wanted(100); ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      GetParam().run(paths, bin);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    // The next start: a settings folder of its own makes the store prepare
    // the data directory again, as a new process does.
    const config::AppPaths next{tmp.path() / ("start-" + std::to_string(round)), paths.data_dir};
    fs::create_directories(next.config_dir);
    auto listed = services::list_notes(next);
    ASSERT_TRUE(listed) << listed.error().message;
    std::map<std::string, int> seen;
    for (const auto& m : *listed) ++seen[m.id];
    for (const auto& [id, text] : bodies) {
      ASSERT_EQ(seen[id], 1) << "note " << id << " is listed " << seen[id] << " times";
      auto note = services::get_note(next, id);
      ASSERT_TRUE(note) << "note " << id << " cannot be read: " << note.error().message;
      ASSERT_EQ(note->content, text);
    }
  }
}

// Back and forth, so that every kill meets the operation under way.
const Case kCases[] = {
    {"category_rename",
     [](const config::AppPaths& paths, test_support::KeepingRecycleBin&) {
       for (;;) {
         auto names = services::list_categories(paths);
         if (!names || names->empty()) ::_exit(3);
         const std::string from = names->front();
         if (!services::rename_category(paths, from, from == "甲" ? "乙" : "甲")) ::_exit(3);
       }
     }},
    {"note_move",
     [](const config::AppPaths& paths, test_support::KeepingRecycleBin&) {
       for (int round = 0;; ++round) {
         auto notes = services::list_notes(paths);
         if (!notes) ::_exit(3);
         for (const auto& m : *notes) {
           if (!services::move_note_to_category(paths, m.id, m.category.empty() ? "甲" : "")) ::_exit(3);
         }
       }
     }},
    {"category_delete",
     [](const config::AppPaths& paths, test_support::KeepingRecycleBin& bin) {
       for (;;) {
         auto notes = services::list_notes(paths);
         if (!notes) ::_exit(3);
         if (!services::create_category(paths, "甲")) ::_exit(3);
         int i = 0;
         for (const auto& m : *notes) {
           if (i++ % 2 && !services::move_note_to_category(paths, m.id, "甲")) ::_exit(3);
         }
         if (!services::delete_category(paths, "甲", bin)) ::_exit(3);
       }
     }},
};

INSTANTIATE_TEST_SUITE_P(Operations, StoreStepsKill, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv
