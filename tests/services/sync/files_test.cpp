#include "services/sync/files.h"

#include <gtest/gtest.h>

#include <set>

#include "support/file_text.h"
#include "support/private_tmpfs.h"
#include "support/temp_dir.h"

namespace zv::sync {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

std::set<std::string> texts_below(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) out.insert(read_text(e.path()));
  }
  return out;
}

// Runs come quickly after one another when the network fails: copies made in
// the same second must not replace each other.
TEST(SyncKeptCopies, EveryConflictCopyAndTrashedFileIsKeptWithinOneSecond) {
  test_support::TempDir dir("sync-files");
  std::vector<SyncConflict> conflicts;
  std::set<std::string> rewritten;
  for (const char* local : {"mine 1", "mine 2", "mine 3"}) {
    write_text(dir.path() / "notes/n_N.md", local);
    ASSERT_TRUE(keep_both_versions(dir.path(), "notes/n_N.md", "theirs", false, "both changed", conflicts, rewritten));
  }
  ASSERT_TRUE(
      keep_both_versions(dir.path(), "notes/n_N.md", "theirs again", true, "both changed", conflicts, rewritten));
  EXPECT_EQ(texts_below(dir.path() / ".zindle-sync/conflict-archive"),
            (std::set<std::string>{"mine 1", "mine 2", "mine 3", "theirs again"}));
  std::set<std::string> copies;
  for (const SyncConflict& c : conflicts) copies.insert(c.copy_path);
  EXPECT_EQ(copies.size(), 4u) << "each conflict names its own copy";
  for (const SyncConflict& c : conflicts) EXPECT_TRUE(fs::exists(dir.path() / c.copy_path)) << c.copy_path;

  for (const char* text : {"first", "second"}) {
    write_text(dir.path() / "notes/gone_G.md", text);
    ASSERT_TRUE(backup_local_file(dir.path(), "notes/gone_G.md"));
  }
  EXPECT_EQ(texts_below(dir.path() / ".zindle-sync/trash"), (std::set<std::string>{"first", "second"}));
}

// The sync trash on a disk of its own (the file is copied, not renamed) that
// is full: the disk says so, the file stays, and no cut-off copy passes for it.
TEST(SyncKeptCopies, AFileThatDoesNotFitInTheTrashStaysAndTheDiskSaysItIsFull) {
  test_support::TempDir dir("sync-files");
  const std::string text(256 * 1024, 'n');
  write_text(dir.path() / "notes/big_B.md", text);
  const fs::path trash = dir.path() / ".zindle-sync/trash";
  const test_support::PrivateTmpfs small(trash, 64 * 1024);
  if (!small.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << small.why_not();
  auto kept = backup_local_file(dir.path(), "notes/big_B.md");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().code, "io");
  EXPECT_TRUE(kept.error().message.ends_with("(os error 28)")) << kept.error().message;
  EXPECT_EQ(read_text(dir.path() / "notes/big_B.md"), text) << "the file stays whole";
  EXPECT_EQ(texts_below(trash).size(), 0u) << "no cut-off copy is kept";
}

}  // namespace
}  // namespace zv::sync
