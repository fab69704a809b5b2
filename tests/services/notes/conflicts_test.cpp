/*
 * These tests cover notes whose titles and file names carry a conflict-copy marker: how they are
 * grouped by base title, which one of a group is listed, and how promotion turns that copy into a
 * regular note. Each test writes note files and a matching index, then compares the listing with
 * the index and files on disk. Promotion changes a file name and an index entry together, so the
 * failure tests check that the two still agree after an error.
 */
#include <gtest/gtest.h>

#include "core/time.h"
#include "notes_test_support.h"
#include "services/notes/conflicts.h"
#include "services/notes/ops.h"
#include "support/private_tmpfs.h"
#include "support/write_limit.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

using testing::NotesStoreTest;
using testing::read_text;
using testing::write_text;

class ConflictTest : public NotesStoreTest {
 protected:
  // Writes the note's file as well as building its entry, because an entry without a file takes no
  // part in grouping. The entry reaches the index only when the test passes it to write_index.
  NoteMetadata note(const std::string& id, const std::string& title, const std::string& file, const char* updated) {
    NoteMetadata m = entry(id, title, file);
    m.updated_at = *core::parse_rfc3339(updated);
    write_text(notes() / file, title);
    return m;
  }

  std::vector<std::string> listed_titles() {
    auto list = list_notes(paths_);
    EXPECT_TRUE(list) << list.error().message;
    std::vector<std::string> titles;
    for (const auto& m : *list) titles.push_back(m.id + ":" + m.title);
    return titles;
  }
};

TEST_F(ConflictTest, ListShowsTheNewestCopyUnderItsBaseTitleAndPromotionMakesItRegular) {
  // Full-width and half-width brackets and a trailing number all reduce to the base title "Plan",
  // so both entries form one group and the February copy wins.
  write_index({note("old", "Plan（冲突副本）", "p1_Plan（冲突副本）.md", "2024-01-01T00:00:00Z"),
               note("new", "Plan (冲突副本) 2", "p2_Plan_冲突副本_2.md", "2024-02-01T00:00:00Z")});
  EXPECT_EQ(listed_titles(), std::vector<std::string>{"new:Plan"});
  // Listing changes the title just in its result; the stored entry keeps the marker until
  // promotion.
  EXPECT_EQ(index_on_disk()[1].title, "Plan (冲突副本) 2");

  auto promoted = promote_legacy_conflict_notes(paths_);
  ASSERT_TRUE(promoted) << promoted.error().message;
  EXPECT_EQ(*promoted, 1u);
  auto index = index_on_disk();
  // The part before the first underscore is kept and the rest is rebuilt from the base title:
  // p2_Plan_冲突副本_2.md becomes p2_Plan.md.
  EXPECT_EQ(index[1].file_name, "p2_Plan.md");
  EXPECT_EQ(index[1].title, "Plan");
  EXPECT_EQ(index[1].id, "new");
  EXPECT_TRUE(fs::exists(notes() / "p2_Plan.md"));
  EXPECT_EQ(listed_titles(), std::vector<std::string>{"new:Plan"});
  // The group now has a regular note, so a second run finds nothing to do. An error would give 99,
  // which cannot be mistaken for a count of 0.
  EXPECT_EQ(promote_legacy_conflict_notes(paths_).value_or(99), 0u);
}

TEST_F(ConflictTest, CoveredGroupsAreNeverListedNorPromoted) {
  // A regular note covers its group even when the copy is newer. "Plan 2" covers the copies of
  // "Plan", and "marked" counts as regular because its file name has no marker, so its title is
  // listed unchanged.
  write_index({note("reg", "Plan 2", "reg_Plan_2.md", "2024-01-01T00:00:00Z"),
               note("copy", "Plan（冲突副本）", "c_Plan冲突副本.md", "2024-03-01T00:00:00Z"),
               note("marked", "Idea（冲突副本）", "m_Idea.md", "2024-01-01T00:00:00Z"),
               note("icopy", "Idea (冲突副本)", "i_Idea冲突副本.md", "2024-03-01T00:00:00Z")});
  EXPECT_EQ(listed_titles(), (std::vector<std::string>{"reg:Plan 2", "marked:Idea（冲突副本）"}));
  EXPECT_EQ(promote_legacy_conflict_notes(paths_).value_or(99), 0u);
}

TEST_F(ConflictTest, TiesGoToTheEarlierEntryAndMissingFilesTakeNoPart) {
  // The two times differ by 0.8 ms but both fall in millisecond 123, so they tie and the entry
  // that comes first in the index wins.
  NoteMetadata first = note("first", "Plan（冲突副本）", "f_冲突副本.md", "2024-01-01T00:00:00.1231Z");
  NoteMetadata second = note("second", "Plan（冲突副本）", "s_冲突副本.md", "2024-01-01T00:00:00.1239Z");
  NoteMetadata ghost = note("ghost", "Plan", "ghost.md", "2024-01-01T00:00:00Z");
  // With its file present, this regular "Plan" would cover the group and hide both copies.
  fs::remove(notes() / "ghost.md");
  write_index({first, second, ghost});
  EXPECT_EQ(listed_titles(), std::vector<std::string>{"first:Plan"});
}

TEST_F(ConflictTest, PromotionSkipsTakenTargetsAndNamesWithoutPrefix) {
  // Neither copy can be renamed: the target a_Taken.md already exists, and 冲突副本.md has no prefix
  // to keep. Both are skipped without an error and stay listed under their base titles.
  write_index({note("a", "Taken（冲突副本）", "a_Taken冲突副本.md", "2024-01-01T00:00:00Z"),
               note("b", "Solo（冲突副本）", "冲突副本.md", "2024-01-01T00:00:00Z")});
  write_text(notes() / "a_Taken.md", "occupied");
  EXPECT_EQ(promote_legacy_conflict_notes(paths_).value_or(99), 0u);
  EXPECT_EQ(read_text(notes() / "a_Taken.md"), "occupied");
  auto titles = listed_titles();
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"a:Taken", "b:Solo"}));
}

// A promotion whose index does not fit on the disk (the process's file size
// limit stands in for a full one) is an error that leaves each copy's file
// under the name the index gives it, so the copy is still listed; once space
// is back the promotion goes through.
TEST_F(ConflictTest, APromotionWhoseIndexDoesNotFitLeavesTheCopiesWhereTheIndexSays) {
  std::vector<NoteMetadata> index{note("a", "Alpha（冲突副本）", "a_冲突副本.md", "2024-01-01T00:00:00Z")};
  // The fillers push the index past the 4096 byte limit used below; they carry no marker, so "a"
  // remains the one note to promote.
  for (int i = 0; i < 30; ++i) {
    index.push_back(note("n" + std::to_string(i), "其他 " + std::to_string(i), "n" + std::to_string(i) + ".md",
                         "2023-01-01T00:00:00Z"));
  }
  write_index(index);
  const std::string before = read_text(data() / "metadata.json");
  ASSERT_GT(before.size(), 4096u);
  {
    // The limit ends with this block, so the later promotion can write again. It caps file sizes
    // and does not stop renames, which is why the note's file name is checked as well as the
    // index.
    const test_support::WriteLimit full(4096);
    auto cut = promote_legacy_conflict_notes(paths_);
    ASSERT_FALSE(cut) << "a promotion whose index was not written did not happen";
    EXPECT_EQ(cut.error().code, "io");
  }
  EXPECT_EQ(read_text(data() / "metadata.json"), before);
  EXPECT_TRUE(fs::exists(notes() / "a_冲突副本.md"));
  EXPECT_EQ(listed_titles().size(), 31u) << "the copy is still listed";

  EXPECT_EQ(promote_legacy_conflict_notes(paths_).value_or(99), 1u);
  EXPECT_EQ(index_on_disk()[0].file_name, "a_Alpha.md");
  EXPECT_EQ(listed_titles().size(), 31u);
}

// An error part of the way through must not undo or forget earlier work: the index has to record
// the new name of "a", or its renamed file would no longer match its entry.
TEST_F(ConflictTest, AFailedRenameKeepsTheNotesPromotedBeforeIt) {
  // "Alpha" comes first in byte order and is promoted; "Beta"'s copy is a
  // folder that another file system is mounted on, so its rename fails.
  write_index({note("a", "Alpha（冲突副本）", "a_冲突副本.md", "2024-01-01T00:00:00Z"),
               note("b", "Beta（冲突副本）", "b_冲突副本.md", "2024-01-01T00:00:00Z")});
  // The plain file makes way for the mounted folder of the same name.
  fs::remove(notes() / "b_冲突副本.md");
  const test_support::PrivateTmpfs busy(notes() / "b_冲突副本.md", 1 << 16);
  if (!busy.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << busy.why_not();

  auto r = promote_legacy_conflict_notes(paths_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  auto index = index_on_disk();
  EXPECT_EQ(index[0].file_name, "a_Alpha.md");
  EXPECT_EQ(index[0].title, "Alpha");
  EXPECT_EQ(index[1].file_name, "b_冲突副本.md");
  EXPECT_TRUE(fs::exists(notes() / "a_Alpha.md"));
  auto titles = listed_titles();
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"a:Alpha", "b:Beta"}));
}

}  // namespace
}  // namespace zv::services
