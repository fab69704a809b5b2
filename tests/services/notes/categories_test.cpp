#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "notes_test_support.h"
#include "services/notes/categories.h"
#include "services/notes/ops.h"
#include "support/folder_events.h"
#include "support/write_limit.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

using testing::NotesStoreTest;
using testing::read_text;
using testing::write_text;

using CategoriesTest = NotesStoreTest;
using test_support::FolderEvents;

TEST_F(CategoriesTest, ListIsByteOrderedFoldersOnly) {
  auto empty = list_categories(paths_);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(fs::is_directory(notes()));
  for (const char* name : {"分类", "a", "B", ".hidden"}) fs::create_directories(notes() / name);
  write_text(notes() / "loose.md", "x");
  // A link to a folder is a category; a link to a file or to nothing is not.
  fs::create_directories(data() / "elsewhere");
  fs::create_directory_symlink(data() / "elsewhere", notes() / "linked");
  fs::create_symlink(notes() / "loose.md", notes() / "file-link");
  fs::create_directory_symlink(data() / "missing", notes() / "dangling");
  auto list = list_categories(paths_);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{".hidden", "B", "a", "linked", "分类"}));
}

TEST_F(CategoriesTest, CreateTrimsAndRefusesBadNames) {
  ASSERT_TRUE(create_category(paths_, "  Work  "));
  EXPECT_TRUE(fs::is_directory(notes() / "Work"));
  EXPECT_TRUE(create_category(paths_, "Work"));
  struct Case {
    const char* name;
    const char* code;
  } cases[] = {
      {"a/b", "categoryNameInvalidChars"},  {"a\\b", "categoryNameInvalidChars"}, {"C:", "categoryNameInvalidChars"},
      {"x..y", "categoryNameInvalidChars"}, {"..", "categoryNameInvalidChars"},   {".", "categoryNameInvalidChars"},
      {" . ", "categoryNameInvalidChars"},  {"   ", "categoryNameEmpty"},         {"", "categoryNameEmpty"}};
  for (const auto& c : cases) {
    for (auto r : {create_category(paths_, c.name), rename_category(paths_, "Work", c.name)}) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().code, c.code) << c.name;
    }
  }
  EXPECT_TRUE(fs::is_directory(notes() / "Work"));
}

TEST_F(CategoriesTest, RenameMovesTheFolderAndRetagsItsNotes) {
  auto a = create_note(paths_, SaveNoteRequest{"A", "in work", "Work", std::nullopt});
  auto b = create_note(paths_, SaveNoteRequest{"B", "elsewhere", "", std::nullopt});
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(rename_category(paths_, "Work", " Home "));
  EXPECT_FALSE(fs::exists(notes() / "Work"));
  auto got = get_note(paths_, a->id);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->category, "Home");
  EXPECT_EQ(got->file_name, a->file_name);
  EXPECT_EQ(got->updated_at, a->updated_at);
  EXPECT_EQ(index_on_disk()[1].category, "");
}

// A rename or a delete whose index does not fit on the disk (the process's
// file size limit stands in for a full one) is an error that leaves the
// category as it was: the folder keeps its name and its notes their files, so
// they stay listed where the index says they lie, and the same change goes
// through once space is back.
TEST_F(CategoriesTest, AChangeWhoseIndexDoesNotFitLeavesTheCategoryAndItsNotesAsTheyWere) {
  struct Case {
    const char* label;
    std::function<core::Status()> change;
    const char* category_after;
  } cases[] = {
      {"rename", [&] { return rename_category(paths_, "Work", "Home"); }, "Home"},
      {"delete", [&] { return delete_category(paths_, "Work", *bin_); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i) {
      auto n = create_note(paths_, SaveNoteRequest{"工作 " + std::to_string(i), "in work", "Work", std::nullopt});
      ASSERT_TRUE(n);
      ids.push_back(n->id);
    }
    const std::string index = read_text(data() / "metadata.json");
    ASSERT_GT(index.size(), 4096u);
    {
      const test_support::WriteLimit full(4096);
      auto cut = c.change();
      ASSERT_FALSE(cut) << "a change whose index was not written did not happen";
      EXPECT_EQ(cut.error().code, "io");
    }
    EXPECT_EQ(read_text(data() / "metadata.json"), index);
    EXPECT_FALSE(fs::exists(notes() / "Home"));
    for (const std::string& id : ids) {
      auto note = get_note(paths_, id);
      ASSERT_TRUE(note) << id << " dropped out: " << note.error().message;
      EXPECT_EQ(note->category, "Work");
    }
    EXPECT_EQ(list_notes(paths_)->size(), ids.size()) << "every note of the category is still listed";

    ASSERT_TRUE(c.change());
    EXPECT_EQ(list_notes(paths_)->size(), ids.size());
    EXPECT_EQ(get_note(paths_, ids.front())->category, c.category_after);
    fs::remove_all(notes());
    fs::remove(data() / "metadata.json");
  }
}

// A rename of a category, or a move of a note, puts the folder or the file in
// its new place only once the index naming that place is written, and nothing
// comes between that and the index taking the old one's place: a process
// ended at any point leaves an index whose notes are all where it says (it
// had taken 60 ms at 5,000 notes, and a kill meanwhile hid all of them).
TEST_F(CategoriesTest, ANoteOrFolderMovesOnlyRightBeforeTheIndexThatNamesItsNewPlace) {
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    auto n = create_note(paths_, SaveNoteRequest{"工作 " + std::to_string(i), "in work", "Work", std::nullopt});
    ASSERT_TRUE(n);
    ids.push_back(n->id);
  }
  ASSERT_TRUE(create_category(paths_, "Home"));
  struct Case {
    const char* label;
    std::function<bool()> change;
    const char* arrives;  // in its new place
  } cases[] = {
      {"rename", [&] { return rename_category(paths_, "Work", "Job").has_value(); }, "+Job"},
      {"move", [&] { return move_note_to_category(paths_, ids[3], "Home").has_value(); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string moved = c.arrives ? c.arrives : "+" + get_note(paths_, ids[3])->file_name;
    FolderEvents events({data(), notes(), notes() / "Home"});
    ASSERT_TRUE(c.change());
    const std::vector<std::string> seen = events.take();
    std::string all;
    for (const std::string& e : seen) all += e + " ";
    auto at = std::find(seen.begin(), seen.end(), moved);
    ASSERT_NE(at, seen.end()) << all;
    ASSERT_NE(at + 1, seen.end()) << all;
    EXPECT_EQ(*(at + 1), "+metadata.json") << all;
  }
  EXPECT_EQ(list_notes(paths_)->size(), ids.size());
  EXPECT_EQ(get_note(paths_, ids[3])->category, "Home");
  EXPECT_EQ(get_note(paths_, ids[4])->category, "Job");
}

// The process ends in the middle of a category's deletion, while it writes the
// index (a kill, a power cut): every note of the category is still listed at
// the next start. A child process dies of SIGXFSZ at its first write past a
// small file size limit, the way a kill takes it mid-write.
TEST_F(CategoriesTest, ADeletionCutShortByTheProcessEndingLeavesEveryNoteListed) {
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) {
    auto n = create_note(paths_, SaveNoteRequest{"工作 " + std::to_string(i), "in work", "Work", std::nullopt});
    ASSERT_TRUE(n);
    ids.push_back(n->id);
  }
  // A note without a category already holds the name the first one's file would take.
  const std::string taken = get_note(paths_, ids.front())->file_name;
  write_text(notes() / taken, "another file");
  const int status = test_support::run_until_write_past(1024, [&] { (void)delete_category(paths_, "Work", *bin_); });
  ASSERT_TRUE(test_support::killed_by_write_limit(status)) << "the deletion ended before its index was written";

  auto listed = list_notes(paths_);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), ids.size()) << "a note dropped out of the list";
  for (const std::string& id : ids) {
    auto note = get_note(paths_, id);
    ASSERT_TRUE(note) << id << " cannot be read: " << note.error().message;
    EXPECT_EQ(note->content, "in work");
  }
  // The next try goes through; the file whose name was taken gets a free one.
  ASSERT_TRUE(delete_category(paths_, "Work", *bin_));
  EXPECT_EQ(list_notes(paths_)->size(), ids.size());
  for (const std::string& id : ids) {
    auto note = get_note(paths_, id);
    ASSERT_TRUE(note) << id;
    EXPECT_EQ(note->category, "");
    EXPECT_EQ(note->content, "in work");
  }
  EXPECT_EQ(read_text(notes() / taken), "another file");
  EXPECT_NE(get_note(paths_, ids.front())->file_name, taken);
}

TEST_F(CategoriesTest, RenameRefusesUnknownUnsafeAndTakenNames) {
  fs::create_directories(notes() / "Work");
  fs::create_directories(notes() / "Home");
  fs::create_directories(data() / "outside");
  struct Case {
    const char* old_name;
    const char* new_name;
    const char* code;
  } cases[] = {{"Nope", "X", "categoryNotFound"},         {"../outside", "X", "categoryNotFound"},
               {"..", "X", "categoryNotFound"},           {"", "X", "categoryNotFound"},
               {"Work", "Home", "categoryAlreadyExists"}, {"Work", "Work", "categoryAlreadyExists"}};
  for (const auto& c : cases) {
    auto r = rename_category(paths_, c.old_name, c.new_name);
    ASSERT_FALSE(r) << c.old_name;
    EXPECT_EQ(r.error().code, c.code) << c.old_name;
    if (std::string_view(c.code) == "categoryNotFound") {
      EXPECT_EQ(r.error().details.at("category"), c.old_name);
      EXPECT_EQ(r.error().message, std::string("分类「") + c.old_name + "」不存在");
    }
  }
  EXPECT_TRUE(fs::is_directory(data() / "outside"));
  EXPECT_FALSE(fs::exists(notes() / "X"));
}

TEST_F(CategoriesTest, DeleteKeepsTheNotesAndRecyclesTheFolder) {
  auto a = create_note(paths_, SaveNoteRequest{"A", "in work", "Work", std::nullopt});
  ASSERT_TRUE(a);
  // A note without a category already holds the name A's file would take.
  write_text(notes() / a->file_name, "someone else");
  write_text(notes() / "Work" / "stray.txt", "stray");

  ASSERT_TRUE(delete_category(paths_, "Work", bin()));
  EXPECT_EQ(bin().received(), std::vector<fs::path>{notes() / "Work"});
  EXPECT_EQ(read_text(bin().folder() / "Work" / "stray.txt"), "stray");
  EXPECT_EQ(read_text(notes() / a->file_name), "someone else");
  auto got = get_note(paths_, a->id);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->category, "");
  EXPECT_EQ(got->content, "in work");
}

TEST_F(CategoriesTest, DeleteOfAGoneFolderStillClearsTheNotes) {
  write_index({entry("a", "A", "a.md", "Gone"), entry("b", "B", "b.md", "Kept")});
  ASSERT_TRUE(delete_category(paths_, "Gone", bin()));
  auto index = index_on_disk();
  EXPECT_EQ(index[0].category, "");
  EXPECT_EQ(index[1].category, "Kept");
  EXPECT_TRUE(bin().received().empty());
}

TEST_F(CategoriesTest, DeleteAcceptsOnlyOnePlainFolderName) {
  write_index({entry("a", "A", "a.md", "x/y")});
  fs::create_directories(notes() / "x" / "y");
  fs::create_directories(data() / "outside");
  fs::create_directory_symlink(data() / "outside", notes() / "link");
  for (const char* name : {"", ".", "..", "x/y", "../outside", "C:", "link"}) {
    auto r = delete_category(paths_, name, bin());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().code, "unsafePath") << name;
    EXPECT_TRUE(r.error().message.starts_with("拒绝删除「")) << r.error().message;
  }
  EXPECT_TRUE(bin().received().empty());
  EXPECT_TRUE(fs::is_directory(data() / "outside"));
  EXPECT_EQ(index_on_disk()[0].category, "x/y");
}

TEST_F(CategoriesTest, DeleteReturnsTheRecycleBinError) {
  write_text(notes() / "Work" / "stray.txt", "the user's");
  bin().fail = true;
  auto r = delete_category(paths_, "Work", bin());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "trash");
  EXPECT_EQ(r.error().details.at("windowsCode"), "0x0000007C");
  EXPECT_EQ(r.error().message, "移入回收站失败: refused (0x0000007C)");
  EXPECT_EQ(read_text(notes() / "Work" / "stray.txt"), "the user's");
}

// Where the recycle bin cannot take the folder (a file system without a
// trash, such as a tmpfs), a folder that its notes have left holds nothing of
// the user's and goes all the same; what a killed note writer left in it is
// no one's. Anything else in it stays, and so does the folder, with the error.
TEST_F(CategoriesTest, DeleteWithoutARecycleBinRemovesAFolderLeftEmpty) {
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  struct Case {
    const char* what;
    std::vector<std::string> left_inside;
    bool deleted;
  } cases[] = {
      {"nothing but its notes", {}, true},
      {"a killed writer's part of a note", {fmt::format("x_B.md.{}.0.tmp", dead)}, true},
      {"a file of the user's", {"stray.txt"}, false},
      {"a note file being written here", {fmt::format("x_B.md.{}.0.tmp", ::getpid())}, false},
      {"a folder", {"sub/"}, false},
  };
  bin().fail = true;
  for (const Case& c : cases) {
    auto a = create_note(paths_, SaveNoteRequest{"A", "in work", "Work", std::nullopt});
    ASSERT_TRUE(a);
    for (const std::string& name : c.left_inside) {
      if (name.ends_with('/')) {
        fs::create_directories(notes() / "Work" / name);
      } else {
        write_text(notes() / "Work" / name, "half");
      }
    }
    auto r = delete_category(paths_, "Work", bin());
    EXPECT_EQ(r.has_value(), c.deleted) << c.what;
    EXPECT_EQ(fs::exists(notes() / "Work"), !c.deleted) << c.what;
    if (!r) {
      EXPECT_EQ(r.error().code, "trash") << c.what;
    }
    for (const std::string& name : c.left_inside) {
      if (!c.deleted) {
        EXPECT_TRUE(fs::exists(notes() / "Work" / name)) << c.what;
      }
    }
    auto got = get_note(paths_, a->id);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->category, "") << c.what;
    EXPECT_EQ(got->content, "in work") << c.what;
    fs::remove_all(notes() / "Work");
  }
}

}  // namespace
}  // namespace zv::services
