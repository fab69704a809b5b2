/*
 * Exercises the path helpers, first on plain text and then on real files and links in a temporary
 * folder that each test gets anew. Failures come back as a result with a code and a message, and
 * the tests then look at the disk to see what a refused or broken operation left behind. A
 * WriteLimit makes large writes fail while it lives, so a retry that must succeed comes after its
 * block has closed.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/write_limit.h"

namespace zv::core {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;
namespace fs = std::filesystem;

TEST(PathTextTest, ComparisonsIgnoreRepeatedAndTrailingSeparators) {
  EXPECT_TRUE(paths_equal("/a//b/", "/a/b"));
  EXPECT_FALSE(paths_equal("/a/B", "/a/b"));
  EXPECT_TRUE(path_is_inside("/a/b/c", "/a/b/"));
  // "bc" merely begins with the letter "b": being inside goes by whole path components, not by a
  // text prefix. Nor is a path inside itself, as the next check holds.
  EXPECT_FALSE(path_is_inside("/a/bc", "/a/b"));
  EXPECT_FALSE(path_is_inside("/a/b", "/a/b"));
}

class PathOpsTest : public ::testing::Test {
 protected:
  // rel has to be relative: joined with an absolute path, operator/ drops the temporary folder and
  // the test would work on the real path.
  fs::path at(const char* rel) const { return tmp_.path() / rel; }
  TempDir tmp_;
};

TEST_F(PathOpsTest, NormalizeResolvesLinksAndTheParentOfAFolderToBe) {
  fs::create_directories(at("real/sub"));
  fs::create_directory_symlink(at("real"), at("link"));
  EXPECT_EQ(normalize_path(at("link/sub/")), at("real/sub"));
  // "new" does not exist yet, so only its parent can be resolved: link/new becomes real/new. In
  // the next check the parent is absent as well, and the path comes back as it was given.
  EXPECT_EQ(normalize_path(at("link/new")), at("real/new"));
  EXPECT_EQ(normalize_path(at("missing/new")), at("missing/new"));
  EXPECT_TRUE(paths_equal(normalize_path(at("link//new/")), normalize_path(at("real/new"))));
}

TEST_F(PathOpsTest, CopyRefusesATargetInsideTheSource) {
  write_text(at("a/x.md"), "x");
  auto inside = copy_dir_recursive(at("a"), at("a/b"));
  ASSERT_FALSE(inside.has_value());
  EXPECT_EQ(inside.error().code, "unsafePath");
  EXPECT_EQ(inside.error().message, "目标目录不能位于源目录内部");
  // The refusal has to come before the target folder is created, or the source would already have
  // gained a "b".
  EXPECT_FALSE(fs::exists(at("a/b")));

  fs::create_directory_symlink(at("a"), at("alias"));
  EXPECT_FALSE(copy_dir_recursive(at("alias"), at("a/b")).has_value()) << "compared after resolving links";

  // The counterpart to the refusals: "ab" starts with the text of "a" but is its sibling, so the
  // copy goes ahead.
  ASSERT_TRUE(copy_dir_recursive(at("a"), at("ab")).has_value());
  EXPECT_EQ(read_text(at("ab/x.md")), "x");
}

TEST_F(PathOpsTest, CopyMergesTreesAndReplacesFiles) {
  write_text(at("src/a.md"), "new");
  write_text(at("src/deep/er/b.md"), "b");
  write_text(at("outside.txt"), "linked");
  fs::create_symlink(at("outside.txt"), at("src/link.txt"));
  write_text(at("dst/a.md"), "old");
  write_text(at("dst/keep.md"), "keep");

  ASSERT_TRUE(copy_dir_recursive(at("src"), at("dst")).has_value());
  EXPECT_EQ(read_text(at("dst/a.md")), "new");
  EXPECT_EQ(read_text(at("dst/deep/er/b.md")), "b");
  EXPECT_EQ(read_text(at("dst/keep.md")), "keep");
  // is_symlink looks at the entry itself and is also false for a missing one; the read that
  // follows proves that the file is there.
  EXPECT_FALSE(fs::is_symlink(at("dst/link.txt"))) << "links are copied as the file they point to";
  EXPECT_EQ(read_text(at("dst/link.txt")), "linked");
}

// A copy that the disk cuts short names the disk's own error, so that the
// user reads that the disk is full rather than that it failed. The process's
// file size limit stands in for the full disk (EFBIG, os error 27).
TEST_F(PathOpsTest, ACopyCutShortByAFullDiskSaysSo) {
  // Four times the 16 KiB limit below, so the copy starts and then breaks off partway.
  const std::string big(64 * 1024, 'c');
  write_text(at("src/big.md"), big);
  write_text(at("dst/big.md"), "old");
  const fs::path targets[] = {at("dst/new.md"), at("dst/big.md")};
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.filename().string());
    // Lives for one round of the loop, so the limit is lifted again before the copies below, which
    // need the full 64 KiB.
    const test_support::WriteLimit full(16 * 1024);
    auto copied = copy_file_replacing(at("src/big.md"), target);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().code, "io");
    EXPECT_TRUE(copied.error().message.ends_with("(os error 27)")) << copied.error().message;
  }
  ASSERT_TRUE(copy_file_replacing(at("src/big.md"), at("dst/big.md")).has_value());
  // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of 64 KiB.
  EXPECT_TRUE(read_text(at("dst/big.md")) == big);
  ::chmod(at("src/big.md").c_str(), 0640);
  // The target exists already with its earlier mode; replacing it has to bring over the source's
  // new permissions along with the bytes.
  ASSERT_TRUE(copy_file_replacing(at("src/big.md"), at("dst/big.md")).has_value());
  EXPECT_EQ(fs::status(at("dst/big.md")).permissions(), fs::status(at("src/big.md")).permissions());
  // Opening the target for writing could empty the source before it is read, so the contents are
  // checked again after the refusal.
  auto same = copy_file_replacing(at("src/big.md"), at("src/big.md"));
  EXPECT_FALSE(same.has_value()) << "a file is not copied onto itself";
  EXPECT_TRUE(read_text(at("src/big.md")) == big);
}

TEST_F(PathOpsTest, MoveTakesFilesAndFoldersIntoNewParents) {
  write_text(at("f.json"), "{}");
  write_text(at("folder/n/a.md"), "a");
  // Neither "to" nor "to/deep" exists yet: the move creates the missing parents.
  ASSERT_TRUE(move_path(at("f.json"), at("to/deep/f.json")).has_value());
  ASSERT_TRUE(move_path(at("folder"), at("to/folder")).has_value());
  EXPECT_EQ(read_text(at("to/deep/f.json")), "{}");
  EXPECT_EQ(read_text(at("to/folder/n/a.md")), "a");
  EXPECT_FALSE(fs::exists(at("f.json")));
  EXPECT_FALSE(fs::exists(at("folder")));
  EXPECT_FALSE(move_path(at("nothing"), at("to/nothing")).has_value()) << "a missing source fails";
}

// A move onto another file system (the RAM disk, where there is one) is a
// copy; one that the disk cuts short (the process's file size limit stands in
// for a full disk) fails, keeps the source whole and leaves nothing in the
// target's place, which a caller that moves only into an absent place would
// otherwise take for the moved data. Once space is back the move succeeds.
TEST_F(PathOpsTest, AMoveOntoAFullDiskFailsAndLeavesNothingInTheTargetsPlace) {
  struct stat here {
  }, ram{};
  // Differing st_dev values mean two file systems, between which a plain rename cannot work.
  // Without that, the move would not have to write the data and the limit would never be met.
  if (::stat(tmp_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &ram) != 0 || !S_ISDIR(ram.st_mode) ||
      here.st_dev == ram.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  // Held in an optional so that the folder is made while TMPDIR points to the RAM disk, yet
  // outlives the block that changes the variable.
  std::optional<TempDir> elsewhere;
  {
    test_support::ScopedEnv on_ram;
    on_ram.set("TMPDIR", "/dev/shm");
    elsewhere.emplace("move-ram");
  }
  const std::string big(64 * 1024, 'm');
  write_text(at("metadata.json"), big);
  write_text(at("notes/a.md"), "a");
  write_text(at("notes/Work/big.md"), big);
  // One single file and one tree. In the tree a.md fits under the limit and big.md does not, so a
  // failed move may have a partly filled folder to clear away.
  for (const char* name : {"metadata.json", "notes"}) {
    SCOPED_TRACE(name);
    const fs::path target = elsewhere->path() / "zindle" / name;
    {
      const test_support::WriteLimit full(16 * 1024);
      auto moved = move_path(at(name), target);
      ASSERT_FALSE(moved.has_value()) << "a move that did not fit is no move";
      EXPECT_EQ(moved.error().code, "io");
    }
    EXPECT_FALSE(fs::exists(target)) << "nothing half-copied is left in the target's place";
    // The same move without the limit; together with the content checks at the end it shows that
    // the failed attempt left the source complete.
    ASSERT_TRUE(move_path(at(name), target).has_value());
    EXPECT_FALSE(fs::exists(at(name)));
  }
  EXPECT_TRUE(read_text(elsewhere->path() / "zindle/metadata.json") == big);
  EXPECT_EQ(read_text(elsewhere->path() / "zindle/notes/a.md"), "a");
  EXPECT_TRUE(read_text(elsewhere->path() / "zindle/notes/Work/big.md") == big);
}

}  // namespace
}  // namespace zv::core
