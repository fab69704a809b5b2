/*
 * These tests run real threads against one notes store and check that no acknowledged change is
 * lost, for creates, pins, reorders, deletes and a move of the data directory. Each test seeds
 * notes on the main thread, lets the workers count their failures in atomics or expectations,
 * joins them, and then reads the index or the trash back. The joins come before the final checks,
 * because the plain vectors the workers fill are not synchronised in any other way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "config/data_dir_move.h"
#include "config/settings_file.h"
#include "notes_test_support.h"
#include "services/notes/ops.h"
#include "services/notes/store.h"
#include "services/notes/trash.h"
#include "support/scoped_env.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

using testing::NotesStoreTest;

using ConcurrencyTest = NotesStoreTest;

// Writers on several threads at once: every change must survive, because each
// load-change-save of metadata.json holds the store's lock.
TEST_F(ConcurrencyTest, ConcurrentWritersLoseNoUpdate) {
  constexpr int kThreads = 6;
  constexpr int kPerThread = 8;
  // These notes exist before any thread starts, one per thread, so thread t can later pin and
  // reorder seeded[t] without sharing a target with another thread.
  std::vector<std::string> seeded;
  for (int i = 0; i < kThreads; ++i) {
    auto n = create_note(paths_, SaveNoteRequest{"seed" + std::to_string(i), "x", "", std::nullopt});
    ASSERT_TRUE(n);
    seeded.push_back(n->id);
  }

  std::vector<std::thread> threads;
  // The outer vector gets its full size here and is not resized later, so each thread appends to
  // its own inner vector without a lock.
  std::vector<std::vector<std::string>> created(kThreads);
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable t is captured by value because it changes while the threads run. The rest
    // is captured by reference and outlives the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        auto n = create_note(paths_, SaveNoteRequest{"t" + std::to_string(t), "x", "", std::nullopt});
        if (!n) {
          ++failures;
          continue;
        }
        created[t].push_back(n->id);
      }
      if (!set_note_pinned(paths_, seeded[t], true)) ++failures;
      if (!reorder_notes(paths_, {seeded[t]})) ++failures;
    });
  }
  // An outside writer (the sync engine) taking the same lock for its rewrite.
  threads.emplace_back([&] {
    for (int i = 0; i < kPerThread; ++i) {
      // The lock is taken before the load and held past the save, so no other writer can slip in
      // between and have its entry overwritten by this older list. It is released at the end of
      // each round, also on continue.
      auto lock = lock_notes_store(paths_);
      auto list = load_metadata(paths_);
      if (!list) {
        ++failures;
        continue;
      }
      list->push_back(entry("sync-" + std::to_string(i), "", "sync.md"));
      if (!save_metadata(paths_, *list)) ++failures;
    }
  });
  for (auto& th : threads) th.join();
  ASSERT_EQ(failures.load(), 0);

  // Compared as sets, since the order in which the threads got the lock differs from run to run.
  std::set<std::string> ids;
  std::set<std::string> pinned;
  for (const auto& m : index_on_disk()) {
    ids.insert(m.id);
    if (m.pinned) pinned.insert(m.id);
  }
  for (const auto& list : created) {
    for (const auto& id : list) EXPECT_TRUE(ids.contains(id)) << id;
  }
  for (int i = 0; i < kPerThread; ++i) EXPECT_TRUE(ids.contains("sync-" + std::to_string(i)));
  // Each thread pinned its own seed, so a pin lost to another thread's save would show as one of
  // the six ids missing here.
  EXPECT_EQ(pinned, std::set<std::string>(seeded.begin(), seeded.end()));
}

// Readers on other threads while writers change the index: a list handed to a
// reader never changes while it holds it (a save then makes a new version
// instead of changing the kept one), and look-ups and lists stay whole.
TEST_F(ConcurrencyTest, AListHeldByAReaderNeverChangesUnderIt) {
  std::vector<std::string> seeded;
  for (int i = 0; i < 4; ++i) {
    auto n = create_note(paths_, SaveNoteRequest{"seed" + std::to_string(i), "x", "", std::nullopt});
    ASSERT_TRUE(n);
    seeded.push_back(n->id);
  }
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (writing.load()) {
        auto held = load_metadata_shared(paths_);
        if (!held) {
          ++failures;
          continue;
        }
        // A full copy of the entries, taken while the shared list is held. Comparing the two at
        // the end of the round shows whether a writer touched the held version.
        const std::vector<NoteMetadata> copy = **held;
        for (const std::string& id : seeded) {
          // The seeded notes are edited and pinned but not deleted, so each look-up must succeed
          // at any moment. The position found through the shared list must match the one found in
          // the private copy.
          if (!get_note(paths_, id) || find_shared_note_index(paths_, **held, id) != find_note_index(copy, id)) {
            ++failures;
          }
        }
        if (!list_notes_json(paths_)) ++failures;
        if (**held != copy) ++failures;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        if (!create_note(paths_, SaveNoteRequest{"w" + std::to_string(t), "x", "", std::nullopt})) ++failures;
        // Writer t edits seeded[t], so the two writers work on different notes but still contend
        // for the same index.
        const std::string& id = seeded[static_cast<std::size_t>(t)];
        if (!update_note(paths_, id, SaveNoteRequest{"seed" + std::to_string(t), std::to_string(i), "", std::nullopt},
                         bin())) {
          ++failures;
        }
        if (!set_note_pinned(paths_, id, i % 2 == 0)) ++failures;
      }
    });
  }
  // The order matters: readers loop until the flag drops, so joining them before it is cleared
  // would wait forever, and clearing it before the writers end would leave later writes
  // unobserved.
  for (auto& th : writers) th.join();
  writing = false;
  for (auto& th : readers) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Four seeds plus two writers with ten creates each make 24 entries; updates and pins add none.
  EXPECT_EQ(index_on_disk().size(), 4u + 2 * 10);
}

// Six deletes run at once, and each changes both the index and the trash index. The index must end
// empty and the trash must hold all six ids, so an entry overwritten in either one is noticed.
TEST_F(ConcurrencyTest, ConcurrentDeletesKeepEveryNoteInTheTrash) {
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) {
    auto n = create_note(paths_, SaveNoteRequest{"d" + std::to_string(i), "x", "", std::nullopt});
    ASSERT_TRUE(n);
    ids.push_back(n->id);
  }
  std::vector<std::thread> threads;
  for (const auto& id : ids) {
    threads.emplace_back([&, id] { EXPECT_TRUE(delete_note(paths_, id, bin())); });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(index_on_disk().empty());
  std::set<std::string> trashed;
  for (const auto& e : load_trash_index(data())) trashed.insert(e.note.id);
  EXPECT_EQ(trashed, std::set<std::string>(ids.begin(), ids.end()));
}

// A thread of its own (the new-note shortcut, a sync run) that writes notes
// while the data directory moves: each note it was told is written is in the
// library afterwards, and the library stays where the move put it. Paths
// resolved before the move are refused once it is done.
TEST_F(ConcurrencyTest, ANoteWrittenWhileTheDataDirectoryMovesLandsInTheMovedLibrary) {
  test_support::ScopedEnv env;
  env.set("HOME", (root_ / "home").string());
  env.set("ZINDLE_VELLIX_DATA_DIR", std::nullopt);
  env.set("ZINDLE_VELLIX_CONFIG_DIR", paths_.config_dir.string());
  ASSERT_TRUE(config::save_app_config(paths_, config::AppConfig{}));
  // These files are put in the folder directly, without index entries, and the store is then set
  // up over them. They count as 2000 notes in the final total.
  for (int i = 0; i < 2000; ++i)
    testing::write_text(notes() / ("n" + std::to_string(i) + ".md"), std::string(2000, 'x'));
  ASSERT_TRUE(ensure_notes_store(paths_));

  std::atomic<bool> moved{false};
  std::atomic<int> count{0};
  // The vector belongs to the writer thread until the join; the main thread watches the atomic
  // count instead, and starts the move once at least one note has been written.
  std::vector<std::string> written;
  std::thread writer([&] {
    while (!moved) {
      // The directory is resolved afresh for each note, so the writer follows the move. A failed
      // resolve or create is simply tried again, and just the notes reported as written are
      // recorded.
      auto paths = config::resolve_data_dir();
      if (!paths) continue;
      if (auto n = create_note(*paths, SaveNoteRequest{"during", "written during the move", "", std::nullopt})) {
        written.push_back(n->id);
        ++count;
      }
    }
  });
  while (count == 0) std::this_thread::yield();
  auto result = config::config_migrate_data_dir(nullptr, (root_ / "Store").string());
  // The writer is stopped and joined before the result is asserted: a failing ASSERT returns from
  // the test, and destroying a thread that is still joinable ends the process.
  moved = true;
  writer.join();
  ASSERT_TRUE(result) << core::to_string(result.error());
  ASSERT_FALSE(written.empty());

  auto library = config::resolve_data_dir();
  ASSERT_TRUE(library);
  EXPECT_EQ(library->data_dir, root_ / "Store/zindle");
  auto listed_notes = list_notes(*library);
  ASSERT_TRUE(listed_notes);
  std::set<std::string> listed;
  for (const NoteMetadata& m : *listed_notes) listed.insert(m.id);
  std::size_t missing = 0;
  for (const std::string& id : written) missing += listed.contains(id) ? 0 : 1;
  EXPECT_EQ(missing, 0u) << "of " << written.size() << " notes written during the move";
  // The exact total also catches the opposite error, a note that is in the library although its
  // create reported a failure.
  EXPECT_EQ(listed.size(), 2000 + written.size());

  // paths_ still names the folder from before the move, so this write must be refused and must not
  // create the old folder again.
  auto stale = create_note(paths_, SaveNoteRequest{"late", "x", "", std::nullopt});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, "dataDirMoved");
  EXPECT_FALSE(fs::exists(notes())) << "nothing is written into the old folder";
  EXPECT_EQ(config::resolve_data_dir()->data_dir, root_ / "Store/zindle");
}

}  // namespace
}  // namespace zv::services
