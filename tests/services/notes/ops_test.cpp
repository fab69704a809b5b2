/*
 * Runs the note operations on a real directory tree and checks what they leave in three places:
 * the note files under notes/, the entries in metadata.json, and the answers of the list and get
 * calls. A test sets up notes through the operations or by writing index and files by hand, makes
 * its change, and compares these places. The store keeps the index it has read between calls, so
 * some tests replace the index file on purpose to have it read again. The failure tests check that
 * index and files still agree after an operation was refused or broke off.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <set>

#include "core/time.h"
#include "notes_test_support.h"
#include "services/notes/files.h"
#include "services/notes/ops.h"
#include "support/write_limit.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

using testing::NotesStoreTest;
using testing::read_text;
using testing::status_of;
using testing::write_text;

using NoteOpsTest = NotesStoreTest;

// Leaving out the format means different things to the two operations: a created note becomes
// html, while an updated one keeps the format it has.
SaveNoteRequest request(std::string title, std::string content, std::string category = "",
                        std::optional<std::string> format = std::nullopt) {
  return SaveNoteRequest{std::move(title), std::move(content), std::move(category), std::move(format)};
}

TEST_F(NoteOpsTest, CreateWritesTheFileAndAppendsTheEntry) {
  auto first = create_note(paths_, request("First", "<p>one</p>"));
  ASSERT_TRUE(first) << first.error().message;
  auto second = create_note(paths_, request("Second", "# two", "work", "MD"));
  ASSERT_TRUE(second) << second.error().message;

  EXPECT_TRUE(core::is_uuid_text(first->id));
  // An html note gets the extension .md as well, so the format can only be told from the index,
  // not from the file name.
  EXPECT_EQ(first->file_name, first->id + "_First.md");
  EXPECT_EQ(first->format, "html");
  // Compared for equality, so creation has to use one moment for both fields. Two readings of the
  // clock could differ.
  EXPECT_EQ(first->created_at, first->updated_at);
  // The request said "MD"; the entry holds the one spelling the index uses for that format.
  EXPECT_EQ(second->format, "markdown");
  EXPECT_EQ(read_text(notes() / "work" / second->file_name), "# two");
  EXPECT_EQ(read_text(notes() / first->file_name), "<p>one</p>");

  auto index = index_on_disk();
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].id, first->id);
  // The preview leaves out the heading mark, but the count includes it: "# two" without its space
  // is #, t, w and o, which makes 4.
  EXPECT_EQ(index[1].preview, "two");
  EXPECT_EQ(index[1].word_count, 4u);

  auto got = get_note(paths_, second->id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->content, "# two");
}

TEST_F(NoteOpsTest, CategoriesThatAreNotOneFolderNameAreRefusedBeforeAnyWrite) {
  // The backslash and the colon are refused even where the file system would accept them in a
  // folder name, as are the two relative names.
  for (const char* bad : {"..\\x", "a/b", "C:", "..", "."}) {
    auto r = create_note(paths_, request("t", "c", bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, "categoryNameInvalidChars") << bad;
    EXPECT_EQ(r.error().message, "分类名不能包含特殊字符");
  }
  // The fixture only sets the paths and creates no data directory, so its absence shows that the
  // check came before the first write.
  EXPECT_FALSE(fs::exists(data()));
}

TEST_F(NoteOpsTest, UpdateRenamesWritesFirstAndRecyclesTheOldFile) {
  auto note = create_note(paths_, request("Old", "a", "", "markdown"));
  ASSERT_TRUE(note);
  const fs::path old_file = notes() / note->file_name;

  // With title and category unchanged the note is rewritten in its own file, so nothing goes to
  // the bin. The request names no format, and markdown has to survive.
  auto same = update_note(paths_, note->id, request("Old", "b"), bin());
  ASSERT_TRUE(same);
  EXPECT_EQ(same->file_name, note->file_name);
  EXPECT_EQ(same->format, "markdown");
  EXPECT_TRUE(bin().received().empty());

  // Title and category change in one save: the file gets its new name and its new folder together,
  // and the space in the title becomes an underscore.
  auto renamed = update_note(paths_, note->id, request("New title", "c", "work"), bin());
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(renamed->file_name, note->id + "_New_title.md");
  EXPECT_EQ(read_text(notes() / "work" / renamed->file_name), "c");
  EXPECT_FALSE(fs::exists(old_file));
  EXPECT_EQ(bin().received(), std::vector<fs::path>{old_file});
  EXPECT_EQ(renamed->created_at, note->created_at);
  // Not a strict comparison, because two saves can fall on the same tick of the clock.
  EXPECT_GE(renamed->updated_at, note->updated_at);
  EXPECT_EQ(index_on_disk()[0].category, "work");
}

// A file put into notes/ by hand keeps the stem of its name as the note's id
// when a rebuild indexes it. A long stem (a Chinese or emoji file name) leaves
// little room beside it: the name a save derives from the title still has to
// fit one file name, and its atomic writer's temporary name beside it.
TEST_F(NoteOpsTest, ANoteIndexedUnderALongFileNameIsSavedWithAnyTitle) {
  auto repeat = [](std::string_view unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  // The limit of 255 for a file name is in bytes. The second stem is 84 characters of 3 bytes,
  // 252, and with .md fills the 255 exactly. The first stem has 120 bytes and its title 150, so
  // together they are too long, and the third has 200 bytes beside a title of 500.
  struct Case {
    std::string stem, text, title;
  } cases[] = {
      {repeat("会议纪要", 10), "# " + repeat("第", 50) + "\n正文", repeat("第", 50)},
      {repeat("长", 84), "正文二", "x"},
      {repeat("😀", 50), "# 标题\n三", repeat("👨‍👩‍👧‍👦", 20)},
  };
  for (const Case& c : cases) write_text(notes() / (c.stem + ".md"), c.text);
  // The index is written after the files and names none of them, so the three notes can only come
  // from the list call's own look at the folder.
  write_index({});
  auto listed = list_notes(paths_);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), std::size(cases));

  for (const Case& c : cases) {
    const auto entry = std::find_if(listed->begin(), listed->end(),
                                    [&](const NoteMetadata& m) { return m.file_name == c.stem + ".md"; });
    ASSERT_NE(entry, listed->end()) << c.stem;
    const std::string id = entry->id;
    auto first = update_note(paths_, id, request(c.title, c.text + " edited"), bin());
    ASSERT_TRUE(first) << c.stem << ": " << first.error().message;
    // Leaves 19 bytes for what the temporary name adds, so a note's name may take 236. A stem of
    // 252 bytes is over that by itself, which means that the id part has to be shortened too.
    EXPECT_LE(first->file_name.size(), 255u - 19u) << first->file_name;
    EXPECT_EQ(read_text(notes() / first->file_name), c.text + " edited");
    EXPECT_FALSE(fs::exists(notes() / (c.stem + ".md"))) << c.stem;
    // Saved again with the same title, the note stays in its file.
    auto again = update_note(paths_, id, request(c.title, "again"), bin());
    ASSERT_TRUE(again) << c.stem << ": " << again.error().message;
    EXPECT_EQ(again->file_name, first->file_name);
    EXPECT_EQ(read_text(notes() / again->file_name), "again");
  }
  // Takes in each name in the folder whatever its extension, so neither an old file nor a
  // temporary one may remain beside the three notes.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(notes())) names.insert(e.path().filename().string());
  EXPECT_EQ(names.size(), std::size(cases));
  // Listed again, because a leftover file or a shortened name must not make one note turn up as
  // two.
  auto after = list_notes(paths_);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), std::size(cases));
}

// Without a recycle bin (a file system that has no trash) the old file is
// removed, so the index's rebuild never finds the old text as another note.
TEST_F(NoteOpsTest, ARenameWithoutARecycleBinLeavesNoOldFile) {
  auto note = create_note(paths_, request("Old", "old text"));
  ASSERT_TRUE(note);
  const fs::path old_file = notes() / note->file_name;
  // The bin still records the path it is handed and then refuses it, so received() below shows
  // that the bin was tried before the file was removed.
  bin().fail = true;

  auto renamed = update_note(paths_, note->id, request("New", "new text"), bin());
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(bin().received(), std::vector<fs::path>{old_file});
  EXPECT_FALSE(fs::exists(old_file));
  EXPECT_EQ(read_text(notes() / renamed->file_name), "new text");
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(notes())) {
    if (e.path().extension() == ".md") left.push_back(e.path());
  }
  EXPECT_EQ(left, std::vector<fs::path>{notes() / renamed->file_name});
}

// The note file is written while the index is prepared; the index only takes
// the old one's place once the note file is in place, so a note file that
// cannot be written fails the save and leaves the index as it was.
TEST_F(NoteOpsTest, ANoteFileThatCannotBeWrittenLeavesTheIndexAsItWas) {
  struct Case {
    const char* what;
    // Runs the one operation that has to fail and keeps only its status. Both aim at the category
    // "blocked", where the loop puts a plain file.
    std::function<core::Status(const std::string& id)> save;
  } cases[] = {
      {"create", [&](const std::string&) { return status_of(create_note(paths_, request("New", "new", "blocked"))); }},
      {"update",
       [&](const std::string& id) {
         return status_of(update_note(paths_, id, request("Kept", "b", "blocked"), bin()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets directories of its own, so the second starts without files or index from the
    // first. The lambdas reach paths_ through the fixture and therefore see the new values.
    paths_.config_dir = root_ / c.what / "config";
    paths_.data_dir = root_ / c.what / "data";
    auto kept = create_note(paths_, request("Kept", "a"));
    ASSERT_TRUE(kept);
    // A file where the category's folder would be: the note file cannot be made.
    write_text(notes() / "blocked", "not a folder");
    const std::string index_before = read_text(data() / "metadata.json");
    auto listed_before = list_notes(paths_);
    ASSERT_TRUE(listed_before);

    EXPECT_FALSE(c.save(kept->id));
    EXPECT_EQ(read_text(data() / "metadata.json"), index_before);
    // The file alone is not enough: the store also keeps the index in memory, and a failed save
    // must not leave its change there either.
    EXPECT_EQ(list_notes(paths_), listed_before);
    EXPECT_EQ(read_text(notes() / kept->file_name), "a");

    // The store goes on from the file as it stands.
    ASSERT_TRUE(update_note(paths_, kept->id, request("Kept", "c"), bin()));
    auto after = index_on_disk();
    // Still one entry after a save that worked, so the failed create left no "New" behind that
    // this later write could have carried to disk.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].preview, "c");
    EXPECT_EQ(read_text(notes() / kept->file_name), "c");
  }
}

TEST_F(NoteOpsTest, FirstSaveOfARebuiltFileMovesItToTheRuleName) {
  write_text(notes() / "plain.md", "# Hello");
  // No index exists at this point, so the update has to find the file by its stem, "plain", as the
  // id. Saving then gives it the usual name of id, underscore and title.
  auto saved = update_note(paths_, "plain", request("Hello", "# Hello"), bin());
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->file_name, "plain_Hello.md");
  EXPECT_EQ(bin().received(), std::vector<fs::path>{notes() / "plain.md"});
}

TEST_F(NoteOpsTest, SaveAndMoveNeverReplaceAnotherFile) {
  auto note = create_note(paths_, request("A", "mine"));
  ASSERT_TRUE(note);
  // Another file already holds the names the note would take.
  write_text(notes() / (note->id + "_B.md"), "someone else");
  // The same name is taken in the target category too, so the later move meets a stranger's file
  // just as the save does.
  write_text(notes() / "work" / (note->id + "_B.md"), "someone else too");

  auto saved = update_note(paths_, note->id, request("B", "mine v2"), bin());
  ASSERT_TRUE(saved);
  // With "_B.md" taken, the save goes to the next free name by adding "_2".
  EXPECT_EQ(saved->file_name, note->id + "_B_2.md");
  EXPECT_EQ(read_text(notes() / (note->id + "_B.md")), "someone else");

  auto again = update_note(paths_, note->id, request("B", "mine v3"), bin());
  ASSERT_TRUE(again);
  // The note's own file must not count as taken. If it did, each save under the same title would
  // move the note on, to "_B_3.md" and further.
  EXPECT_EQ(again->file_name, note->id + "_B_2.md");
  EXPECT_EQ(read_text(notes() / again->file_name), "mine v3");

  auto moved = move_note_to_category(paths_, note->id, "work");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->category, "work");
  EXPECT_EQ(read_text(notes() / "work" / (note->id + "_B.md")), "someone else too");
  // The test does not fix the name the note gets in work/. It takes it from the result and checks
  // that the content came along.
  EXPECT_EQ(read_text(notes() / "work" / moved->file_name), "mine v3");
  auto got = get_note(paths_, note->id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->content, "mine v3");
}

// A move whose index does not fit on the disk (the process's file size limit
// stands in for a full one) is an error that leaves the note where the index
// says it lies, still listed and readable; once space is back it moves.
TEST_F(NoteOpsTest, AMoveWhoseIndexDoesNotFitLeavesTheNoteWhereItWas) {
  auto note = create_note(paths_, request("搬家", "whole text", ""));
  ASSERT_TRUE(note);
  // These entries push the index past the limit used below, while each note file stays tiny.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(create_note(paths_, request("其他 " + std::to_string(i), "x", "")));
  // Below 4096 bytes the index would fit under the limit, and the move would succeed instead of
  // failing.
  ASSERT_GT(read_text(data() / "metadata.json").size(), 4096u);
  {
    // Holds for this block only. The calls after the closing brace run without the limit, so the
    // second move can write its index.
    const test_support::WriteLimit full(4096);
    auto cut = move_note_to_category(paths_, note->id, "work");
    ASSERT_FALSE(cut) << "a move whose index was not written did not happen";
    EXPECT_EQ(cut.error().code, "io");
  }
  // Reading through get_note tests index and file together: it fails if the file has gone to work/
  // while the entry still says otherwise.
  auto kept = get_note(paths_, note->id);
  ASSERT_TRUE(kept) << "the note dropped out: " << kept.error().message;
  EXPECT_EQ(kept->category, "");
  EXPECT_EQ(kept->content, "whole text");
  EXPECT_EQ(list_notes(paths_)->size(), 31u);

  auto moved = move_note_to_category(paths_, note->id, "work");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(get_note(paths_, note->id)->content, "whole text");
  EXPECT_EQ(get_note(paths_, note->id)->category, "work");
}

TEST_F(NoteOpsTest, MoveToOwnCategoryWritesNothing) {
  auto note = create_note(paths_, request("A", "x", "work"));
  ASSERT_TRUE(note);
  // Time and text are both compared. A rewrite with the same content would leave the text equal,
  // and a coarse file system clock could leave the time equal.
  const auto before = fs::last_write_time(data() / "metadata.json");
  const std::string text = read_text(data() / "metadata.json");
  auto moved = move_note_to_category(paths_, note->id, "work");
  ASSERT_TRUE(moved);
  EXPECT_EQ(read_text(data() / "metadata.json"), text);
  EXPECT_EQ(fs::last_write_time(data() / "metadata.json"), before);
}

TEST_F(NoteOpsTest, ListHidesMissingFilesAndSortsNewestFirstStably) {
  auto t = [](const char* s) { return *core::parse_rfc3339(s); };
  auto a = entry("a", "A", "a.md");
  a.updated_at = t("2024-01-01T00:00:00Z");
  auto b = entry("b", "B", "b.md");
  b.updated_at = t("2024-03-01T00:00:00Z");
  auto c = entry("c", "C", "c.md");
  c.updated_at = t("2024-01-01T00:00:00Z");
  auto gone = entry("gone", "Gone", "gone.md");
  // a and c share one time and stand in this order in the index, so a stable sort by newest first
  // gives b, a, c. The entry "gone" gets no file.
  write_index({a, b, c, gone});
  for (const char* f : {"a.md", "b.md", "c.md"}) write_text(notes() / f, "x");

  auto list = list_notes(paths_);
  ASSERT_TRUE(list);
  std::vector<std::string> ids;
  for (const auto& m : *list) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c"}));
  // The entry without a file is hidden from the answer only. Listing must not drop it from the
  // index, which still holds all four.
  EXPECT_EQ(index_on_disk().size(), 4u);
}

TEST_F(NoteOpsTest, ListShowsTheNotesWhoseFilesExistInEveryFolderAndThroughLinks) {
  // A note is listed when something exists at its path, so even a folder counts. Links are judged
  // by their target: one that leads to a file is listed, a dangling one is not. The lookup goes by
  // exact name, so "A.md" is not found by way of "a.md".
  struct Case {
    NoteMetadata note;
    const char* make;  // "file", "link" (to an existing file), "dangling link", "folder" or "" (nothing)
    bool listed;
  } cases[] = {
      {entry("a", "A", "a.md"), "file", true},
      {entry("b", "B", "b.md", "work"), "file", true},
      {entry("c", "C", "c.md", "work"), "", false},
      {entry("d", "D", "d.md", "empty"), "", false},
      {entry("e", "E", "e.md"), "link", true},
      {entry("f", "F", "f.md", "work"), "dangling link", false},
      {entry("g", "G", "g.md"), "folder", true},
      {entry("h", "H", "A.md"), "", false},  // names differ in case only
      // More category folders than are read at once.
      {entry("k1", "K1", "k1.md", "k1"), "file", true},
      {entry("k2", "K2", "k2.md", "k2"), "file", true},
      {entry("k3", "K3", "k3.md", "k3"), "file", true},
      {entry("k4", "K4", "k4.md", "k4"), "link", true},
      {entry("k5", "K5", "k5.md", "k5"), "file", true},
      {entry("k6", "K6", "k6.md", "k5"), "", false},
      {entry("k7", "K7", "k7.md", "k1"), "file", true},
  };
  std::vector<NoteMetadata> index;
  // Makes the category folder without a file in it, so that d is missing from a folder that can be
  // read, not for want of the folder.
  fs::create_directories(notes() / "empty");
  for (const Case& c : cases) {
    index.push_back(c.note);
    const fs::path p =
        c.note.category.empty() ? notes() / c.note.file_name : notes() / c.note.category / c.note.file_name;
    const std::string make = c.make;
    if (!make.empty()) fs::create_directories(p.parent_path());
    if (make == "file") write_text(p, "x");
    if (make == "link") {
      // Both linked notes share this one target. It lies outside notes/, and the notes are still
      // listed.
      write_text(root_ / "elsewhere.md", "x");
      fs::create_symlink(root_ / "elsewhere.md", p);
    }
    if (make == "dangling link") fs::create_symlink(root_ / "nothing.md", p);
    if (make == "folder") fs::create_directories(p);
  }
  write_index(index);
  for (const char* read : {"kept index", "index read afresh"}) {
    SCOPED_TRACE(read);
    if (std::string_view(read) != "kept index") {
      // Writes the file again with its own bytes: the entries stay the same, but the file is a new
      // one, so the store has to read it instead of using the index it kept.
      ASSERT_TRUE(core::write_file_atomic(data() / "metadata.json", read_text(data() / "metadata.json")));
    }
    auto list = list_notes(paths_);
    ASSERT_TRUE(list);
    std::set<std::string> listed;
    for (const auto& m : *list) listed.insert(m.id);
    for (const Case& c : cases) EXPECT_EQ(listed.contains(c.note.id), c.listed) << c.note.id << " " << c.make;
  }
}

// A list of thousands of notes is looked up in parts and its index file read
// in pieces: the answer is the one the notes give, whichever part an entry
// falls in, whether the index is kept or read afresh (replacing the kept one).
TEST_F(NoteOpsTest, AListOfThousandsOfNotesIsTheListOfThosePresent) {
  constexpr int kCount = 6000;
  std::vector<NoteMetadata> index;
  std::vector<NoteMetadata> shown;
  const core::Timestamp start = *core::parse_rfc3339("2026-01-01T00:00:00Z");
  for (int i = 0; i < kCount; ++i) {
    // Runs of categories of different lengths; a few times the same moment, so the sort must be stable.
    const char* category = (i / 5) % 4 == 0 ? "work" : (i / 11) % 5 == 0 ? "home" : "";
    NoteMetadata m = entry("n" + std::to_string(i), "Note " + std::to_string(i),
                           "n" + std::to_string(i) + "_Note_" + std::to_string(i) + ".md", category);
    // 7919 and 1000 have no common factor, so the remainder runs through all 1000 seconds before
    // it repeats. Among 6000 notes each moment occurs six times, for example at i = 0, 1000 and
    // 2000, and those ties have to keep their index order.
    m.updated_at = start + std::chrono::seconds((i * 7919) % 1000);
    // 6000 previews of 300 bytes are 1.8 million bytes by themselves. The other fields carry the
    // file over the size checked below.
    m.preview = std::string(300, 'p');
    const fs::path file = (*category ? notes() / category : notes()) / m.file_name;
    fs::create_directories(file.parent_path());
    // The missing file is decided first: i = 4 and 13 get nothing, then i = 0 and 97 get a
    // dangling link. Neither kind goes into shown, but each entry goes into the index, so the
    // answer has gaps all through it.
    if (i % 9 == 4) {
      // No file.
    } else if (i % 97 == 0) {
      fs::create_symlink(root_ / "nothing.md", file);
    } else {
      write_text(file, "x");
      shown.push_back(m);
    }
    index.push_back(std::move(m));
  }
  // Builds the expected list without the store: the present notes in index order, sorted by time
  // with ties left in place.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const NoteMetadata& a, const NoteMetadata& b) { return a.updated_at > b.updated_at; });
  const std::string expected = json::to_string(shown);
  write_index(index);
  ASSERT_GT(fs::file_size(data() / "metadata.json"), 2u << 20);  // read in pieces
  for (const char* read : {"kept index", "index read afresh", "read afresh again"}) {
    SCOPED_TRACE(read);
    if (std::string_view(read) != "kept index") {
      ASSERT_TRUE(core::write_file_atomic(data() / "metadata.json", read_text(data() / "metadata.json")));
    }
    auto answer = list_notes_json(paths_);
    ASSERT_TRUE(answer);
    // Compares inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, and they
    // are very large.
    EXPECT_TRUE(*answer == expected);
  }
}

// The list command answers from kept per-entry texts: after every kind of
// change it must be the same bytes as the list written as a whole.
TEST_F(NoteOpsTest, TheListAsJsonIsTheWrittenListAfterEveryChange) {
  write_index({entry("a", "A", "a.md"), entry("b", "B", "b.md", "work"), entry("gone", "Gone", "gone.md")});
  write_text(notes() / "a.md", "a");
  write_text(notes() / "work" / "b.md", "b");
  std::string created;
  // The steps run in order on one store and build on each other, so a kept text that one change
  // failed to renew would show up in the comparison after it or in a later one.
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"first read", [] {}},
      {"updated", [&] { ASSERT_TRUE(update_note(paths_, "a", request("A2", "a two"), bin())); }},
      {"pinned", [&] { ASSERT_TRUE(set_note_pinned(paths_, "b", true)); }},
      {"parent set", [&] { ASSERT_TRUE(set_note_parent(paths_, "b", std::string("a"))); }},
      {"reordered",
       [&] {
         // Names b twice and includes "gone", which has no file. By the rule that the last
         // position counts, gone gets 1, a gets 2 and b gets 3.
         ASSERT_TRUE(reorder_notes(paths_, {"b", "gone", "a", "b"}));
       }},
      {"created",
       [&] {
         auto c = create_note(paths_, request("C", "c"));
         ASSERT_TRUE(c);
         created = c->id;
       }},
      {"a conflict copy appears",
       [&] {
         // The new entry is saved with the whole list and not through a note operation, so the
         // kept texts have to follow an index that was replaced in one go.
         auto index = index_on_disk();
         index.push_back(entry("a-copy", "A2", "a_A2_冲突副本.md"));
         write_index(index);
         write_text(notes() / "a_A2_冲突副本.md", "copy");
       }},
      {"replaced from outside",
       [&] {
         // Puts b before a, changes a title and leaves the other entries out. A text kept by
         // position would now belong to the wrong note.
         write_index({entry("b", "B outside", "b.md", "work"), entry("a", "A", "a.md")});
       }},
      {"moved", [&] { ASSERT_TRUE(move_note_to_category(paths_, "a", "work")); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    auto list = list_notes(paths_);
    ASSERT_TRUE(list);
    // The reference is written from the records in one pass, without the kept texts that
    // list_notes_json may use.
    json::Writer w(json::Style::compact);
    write_json(w, *list);
    auto text = list_notes_json(paths_);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, w.take());
    // The index file is what the pretty writer makes of the whole list.
    json::Writer whole(json::Style::pretty);
    // Writes the file's own entries again and expects the same bytes, so each kind of change has
    // to leave the file in the pretty form with its closing line feed.
    write_json(whole, MetadataFile{index_on_disk()});
    EXPECT_EQ(read_text(data() / "metadata.json"), whole.take() + "\n");
  }
}

// The first list after the index file is read answers from texts the reader
// took from the file where it could: the same bytes as the list written as a
// whole, whichever form the file was written in.
TEST_F(NoteOpsTest, TheFirstListReadFromAnIndexFileIsTheWrittenList) {
  NoteMetadata a = entry("a", "A \"quoted\" \\ one\n", "a.md");
  a.created_at = *core::parse_rfc3339("2026-01-02T03:04:05.000001Z");
  a.updated_at = *core::parse_rfc3339("2026-01-02T03:04:05.5Z");
  NoteMetadata b = entry("b", "笔记", "b.md", "work");
  b.updated_at = *core::parse_rfc3339("2026-01-03T00:00:00Z");
  b.parent_id = "a";
  b.manual_order = -3;
  write_text(notes() / "a.md", "a");
  write_text(notes() / "work" / "b.md", "b");
  const std::string written = json::to_string(MetadataFile{{a, b}}, json::Style::pretty) + "\n";
  const std::string other_form =
      R"({"notes":[{"title":"A \"quoted\" \\ one\n","id":"a","fileName":"a.md","createdAt":"2026-01-02T11:04:05.000001+08:00",)"
      R"("updatedAt":"2026-01-02T03:04:05.500Z","wordCount":0,"preview":"","format":"markdown"},)"
      R"({"id":"\u0062","title":"\u7b14\u8bb0","fileName":"b.md","category":"work","createdAt":"1970-01-01T00:00:00Z",)"
      R"("updatedAt":"2026-01-03T00:00:00Z","wordCount":0,"preview":"","manualOrder":-3,"pinned":false,"parentId":"a",)"
      R"("format":"markdown"}]})";
  // Entries of both forms in one file: the texts taken from it between the ones made afresh.
  NoteMetadata c = entry("c", "C", "c.md");
  c.updated_at = *core::parse_rfc3339("2026-01-01T00:00:00Z");
  write_text(notes() / "c.md", "c");
  const std::string mixed = R"({"notes":[)" + json::to_string(a) + "," +
                            R"({"title":"C","id":"c","fileName":"c.md","createdAt":"1970-01-01T00:00:00Z",)"
                            R"("updatedAt":"2026-01-01T00:00:00Z","wordCount":0,"preview":"","format":"markdown"},)" +
                            json::to_string(b) + "]}";
  {
    fs::remove(data() / "metadata.json");
    write_text(data() / "metadata.json", mixed);
    auto answer = list_notes_json(paths_);
    ASSERT_TRUE(answer);
    // The file has the order a, c, b, while the times, 2, 1 and 3 January, ask for b, a, c. Texts
    // from different places in the file have to be joined in the sorted order.
    EXPECT_EQ(*answer, json::to_string(std::vector<NoteMetadata>{b, a, c}));
  }
  for (const std::string& text : {written, json::to_string(MetadataFile{{a, b}}), other_form}) {
    // Removing the file first makes the next write create a new one, so the index kept from the
    // previous turn does not pass for the current one.
    fs::remove(data() / "metadata.json");
    write_text(data() / "metadata.json", text);
    auto answer = list_notes_json(paths_);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, json::to_string(std::vector<NoteMetadata>{b, a})) << text;
  }
}

TEST_F(NoteOpsTest, EntriesFromOutsideNeverReachAPathOutsideNotes) {
  // This is where "../secret.md" leads from notes/. The file has to exist, because a missing one
  // would be hidden from the list anyway and the test would prove nothing.
  write_text(data() / "secret.md", "outside");
  write_text(root_ / "escape.md", "outside");
  // The entries try to leave notes/ by file name, by category and by an absolute path. Joining an
  // absolute path with the / operator of std::filesystem would drop the folder in front of it
  // altogether.
  write_index(
      {entry("up", "Up", "../secret.md"), entry("cat", "Cat", "x.md", "../.."), entry("abs", "Abs", "/etc/passwd")});
  auto list = list_notes(paths_);
  ASSERT_TRUE(list);
  // An entry with such a path is left out of the list without failing the call, while asking for
  // it by id gives an error.
  EXPECT_TRUE(list->empty());
  for (const char* id : {"up", "cat", "abs"}) {
    auto got = get_note(paths_, id);
    ASSERT_FALSE(got) << id;
    EXPECT_EQ(got.error().code, "unsafePath") << id;
  }
  // A move would take the file from its place into notes/work, so the path has to be refused
  // before anything is renamed. The last check finds the file still there.
  auto moved = move_note_to_category(paths_, "up", "work");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, "unsafePath");
  EXPECT_EQ(read_text(data() / "secret.md"), "outside");
}

TEST_F(NoteOpsTest, ReorderSetsPositionsAndWritesOnlyOnAMatch) {
  write_index({entry("a", "A", "a.md"), entry("b", "B", "b.md"), entry("c", "C", "c.md")});
  const std::string before = read_text(data() / "metadata.json");
  // Ids that are not in the index are no error, but when none of them matches, the file must keep
  // its bytes.
  ASSERT_TRUE(reorder_notes(paths_, {"x", "y"}));
  EXPECT_EQ(read_text(data() / "metadata.json"), before);
  ASSERT_TRUE(reorder_notes(paths_, {}));

  // The position is the place in the given list, with unknown ids counted: c is 0, zz 1, a 2 and c
  // again 3. So a gets 2 although it is only the first or second known note, and the later place
  // of c wins.
  ASSERT_TRUE(reorder_notes(paths_, {"c", "zz", "a", "c"}));
  auto index = index_on_disk();
  EXPECT_EQ(index[0].manual_order, 2);  // a
  EXPECT_EQ(index[1].manual_order, 0);  // b untouched
  EXPECT_EQ(index[2].manual_order, 3);  // c: its last position
}

TEST_F(NoteOpsTest, SetParentRefusesCyclesAndStopsOnExistingLoops) {
  auto child = entry("child", "", "c.md");
  child.parent_id = "root";
  auto grandchild = entry("grand", "", "g.md");
  grandchild.parent_id = "child";
  auto loop1 = entry("l1", "", "l1.md");
  loop1.parent_id = "l2";
  auto loop2 = entry("l2", "", "l2.md");
  loop2.parent_id = "l1";
  // l1 and l2 name each other as parent, so a walk upwards from either never comes to an end by
  // itself. The check for cycles has to stop when it meets such a loop.
  write_index({entry("root", "", "r.md"), child, grandchild, loop1, loop2});

  // The cycle check comes before the lookup: "nobody" under itself is a cycle, and only "nobody"
  // under root is reported as not found. A parent that is not in the index is accepted. All cases
  // share one index, and root is put under the loop only after the cases that need it as the top.
  struct Case {
    const char* id;
    std::optional<std::string> parent;
    const char* code;  // nullptr: succeeds
  } cases[] = {
      {"root", "root", "noteParentCycle"},  {"root", "child", "noteParentCycle"},
      {"root", "grand", "noteParentCycle"}, {"nobody", "nobody", "noteParentCycle"},
      {"nobody", "root", "noteNotFound"},   {"root", "l1", nullptr},
      {"grand", std::nullopt, nullptr},     {"child", "not-listed", nullptr},
  };
  for (const auto& c : cases) {
    auto r = set_note_parent(paths_, c.id, c.parent);
    if (c.code == nullptr) {
      // The message is built only when the expectation fails, so error() is not called on a result
      // that holds no error.
      EXPECT_TRUE(r) << c.id << " -> " << c.parent.value_or("none") << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.id;
      EXPECT_EQ(r.error().code, c.code) << c.id << " -> " << c.parent.value_or("none");
    }
  }
  auto index = index_on_disk();
  // Positions follow the order given to write_index: 0 is root, 1 is child and 2 is grand.
  EXPECT_EQ(index[0].parent_id, std::optional<std::string>("l1"));
  EXPECT_EQ(index[2].parent_id, std::nullopt);
  EXPECT_EQ(index[1].parent_id, std::optional<std::string>("not-listed"));
}

TEST_F(NoteOpsTest, PinAndUnknownIds) {
  write_index({entry("a", "A", "a.md")});
  // The file a.md was never written, so pinning has to work on the index alone.
  ASSERT_TRUE(set_note_pinned(paths_, "a", true));
  EXPECT_TRUE(index_on_disk()[0].pinned);
  // The elements of a braced list in a range-based for must have one type, so status_of turns the
  // results that carry a value into plain statuses.
  for (auto r :
       {set_note_pinned(paths_, "b", true), testing::status_of(update_note(paths_, "b", request("t", "c"), bin())),
        testing::status_of(get_note(paths_, "b"))}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "noteNotFound");
    EXPECT_EQ(r.error().details.at("noteId"), "b");
  }
}

}  // namespace
}  // namespace zv::services
