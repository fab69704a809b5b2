/*
 * Runs the store of the notes index, metadata.json, against real files: its first writing, its
 * rebuilding from note files, the handling of damage, and saves of a whole list or of a change. A
 * typical test seeds files, calls a store operation, then compares both the result and what is
 * left on disk. The store remembers the index between calls, so the order of steps matters: a
 * write past the store comes after one through it, and the next load has to notice. Saves are
 * measured against written_from_scratch, which formats the whole list anew. One test needs to
 * mount a small file system and is skipped where that is not possible.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "core/ids.h"
#include "notes_test_support.h"
#include "services/notes/ops.h"
#include "services/notes/store.h"
#include "support/private_tmpfs.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

using testing::NotesStoreTest;
using testing::read_text;
using testing::write_text;

using IndexTest = NotesStoreTest;

TEST_F(IndexTest, FirstOperationWritesAnEmptyIndexAndTheSettings) {
  ASSERT_TRUE(ensure_notes_store(paths_));
  EXPECT_TRUE(fs::is_directory(notes()));
  // The line end after the closing brace belongs to the format; written_from_scratch adds the same
  // one.
  EXPECT_EQ(read_text(data() / "metadata.json"), "{\n  \"notes\": []\n}\n");
  EXPECT_TRUE(fs::exists(paths_.config_dir / "config.json"));
}

TEST_F(IndexTest, RebuildsFromFilesWhenTheIndexListsNothing) {
  // The index is valid but empty. Note files beside it make the listing rebuild it instead of
  // answering with no notes.
  write_index({});
  write_text(notes() / "a.md", "# Alpha\nbody");
  // Without a heading the file name serves: 3f2a_My_Day.md splits at its first underscore into the
  // id 3f2a and the title "My Day", later underscores becoming spaces. plain.md has no underscore,
  // so its title stays empty.
  write_text(notes() / "3f2a_My_Day.md", "no heading");
  write_text(notes() / "plain.md", "text");
  // Only a first-level heading gives a title: the "##" line is passed over, and the spaces around
  // "# Real title" are trimmed.
  write_text(notes() / "two.md", "## Second\n  # Real title  \n");
  write_text(notes() / "work" / "x.md", "<p>x</p>");
  write_text(notes() / "work" / "deep" / "y.md", "deep");
  write_text(notes() / "A.MD", "upper");
  write_text(notes() / "bad.md", std::string("\xff\xfe <p>", 6));

  auto list = list_notes(paths_);
  ASSERT_TRUE(list) << list.error().message;
  std::map<std::string, NoteMetadata> by_id;
  for (const auto& m : index_on_disk()) by_id[m.id] = m;
  // Eight files give six entries: y.md lies two folders down, and A.MD does not match the
  // lower-case extension.
  ASSERT_EQ(by_id.size(), 6u);
  EXPECT_EQ(by_id["a"].title, "Alpha");
  EXPECT_EQ(by_id["3f2a"].title, "My Day");
  EXPECT_EQ(by_id["plain"].title, "");
  EXPECT_EQ(by_id["two"].title, "Real title");
  EXPECT_EQ(by_id["x"].category, "work");
  EXPECT_EQ(by_id["x"].format, "html");
  EXPECT_EQ(by_id["a"].format, "markdown");
  // A file that is not UTF-8 still gets an entry, so the note does not vanish from the list. Its
  // text is not looked into: zero words, and markdown in spite of the <p>.
  EXPECT_EQ(by_id["bad"].word_count, 0u);
  EXPECT_EQ(by_id["bad"].format, "markdown");
  EXPECT_EQ(by_id["a"].created_at, by_id["a"].updated_at);
  EXPECT_TRUE(notes_dir_has_files(data()));
}

// A rebuilt note's times are its file's modification time to the nanosecond,
// also one past 2262 that the file system keeps (a copy from a machine whose
// clock was wrong), not 1970 in its place.
TEST_F(IndexTest, RebuiltNotesTakeTheirFilesModificationTimes) {
  write_index({});
  const char* times[] = {"2026-05-01T08:00:00.123456789Z", "2300-01-01T00:00:00Z", "1969-07-20T20:17:40.500Z"};
  for (int i = 0; i < 3; ++i) {
    const fs::path file = notes() / ("n" + std::to_string(i) + ".md");
    write_text(file, "# N");
    const core::Timestamp t = *core::parse_rfc3339(times[i]);
    // The 1969 time lies before the epoch: its seconds are negative while the nanoseconds stay at
    // 500000000, since a timespec takes only 0 to 999999999 there. Both slots, access and
    // modification, get the same time.
    const timespec both[2] = {{t.seconds().time_since_epoch().count(), t.subseconds().count()},
                              {t.seconds().time_since_epoch().count(), t.subseconds().count()}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), both, 0), 0) << times[i];
  }
  ASSERT_TRUE(list_notes(paths_));
  std::map<std::string, NoteMetadata> by_id;
  for (const auto& m : index_on_disk()) by_id[m.id] = m;
  ASSERT_EQ(by_id.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const NoteMetadata& m = by_id["n" + std::to_string(i)];
    EXPECT_EQ(core::format_rfc3339(m.created_at), times[i]);
    EXPECT_EQ(core::format_rfc3339(m.updated_at), times[i]);
  }
}

TEST_F(IndexTest, OnlyDeepOrUpperCaseFilesMakeNoIndexButCount) {
  // The two walks differ in depth. The check for files sees y.md two folders down, the rebuild
  // does not, so a caller can be told there are files and still get an empty list.
  write_text(notes() / "work" / "deep" / "y.md", "deep");
  EXPECT_TRUE(notes_dir_has_files(data()));
  auto rebuilt = rebuild_metadata_from_files(data());
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(rebuilt->empty());

  fs::remove_all(notes() / "work");
  // The extension is compared with its case, so A.MD alone does not count as a note file.
  write_text(notes() / "A.MD", "x");
  EXPECT_FALSE(notes_dir_has_files(data()));
}

TEST_F(IndexTest, FolderLinkLoopsEndTheWalk) {
  fs::create_directories(notes() / "a");
  // The link leads back to the folder above it, so a walk that follows links without remembering
  // where it has been would go round in circles. No note file exists in this test, so the walk
  // cannot end early on a find.
  fs::create_directory_symlink(notes(), notes() / "a" / "loop");
  EXPECT_FALSE(notes_dir_has_files(data()));
  write_text(notes() / "a" / "n.txt", "not a note");
  EXPECT_FALSE(notes_dir_has_files(data()));
}

TEST_F(IndexTest, RebuiltIdsThatAreUnsafeOrTakenGetFreshUuids) {
  // The id is the name up to its first underscore, or without .md if there is none. "v1.2_x.md"
  // gives v1.2, which may stay; "_no_id.md" gives nothing and "...md" gives "..", so both get a
  // UUID.
  struct Case {
    const char* file;
    bool keeps_stem_id;
  } cases[] = {
      {"keep-1_title.md", true}, {"_no_id.md", false},
      {"..md", false},           {"...md", false},
      {"a b.md", false},         {"ünï.md", true},
      {"-dash.md", false},       {"same_one.md", true},
      {"same_two.md", true},     {"读书笔记_第一章.md", true},
      {"v1.2_x.md", true},       {"a\u3000b.md", false},
      {"q?.md", false},          {"x#y.md", false},
      {"p%20.md", false},
  };
  for (const auto& c : cases) write_text(notes() / c.file, "x");
  auto rebuilt = rebuild_metadata_from_files(data());
  ASSERT_TRUE(rebuilt);
  // An unusable id costs a file its name as id, never its place in the list.
  ASSERT_EQ(rebuilt->size(), std::size(cases));
  std::set<std::string> ids;
  for (const NoteMetadata& m : *rebuilt) {
    ids.insert(m.id);
    const auto* c =
        std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return m.file_name == k.file; });
    ASSERT_NE(c, std::end(cases)) << m.file_name;
    EXPECT_TRUE(is_plain_note_id(m.id)) << m.file_name;
    if (!c->keeps_stem_id) {
      EXPECT_TRUE(core::is_uuid_text(m.id)) << m.file_name << " -> " << m.id;
    } else if (!m.file_name.starts_with("same_")) {
      const std::string name = c->file;
      // Without an underscore find returns npos, the largest value, so min falls back to the
      // length without ".md": "ünï.md" gives "ünï".
      EXPECT_EQ(m.id, name.substr(0, std::min(name.find('_'), name.size() - 3))) << m.file_name;
    }
  }
  EXPECT_EQ(ids.size(), rebuilt->size());
  // Of the two "same" files (in directory order) the first keeps the id.
  int kept = 0, fresh = 0;
  // Directory order is not fixed, so the test counts one kept id and one fresh one without saying
  // which file has which.
  for (const NoteMetadata& m : *rebuilt) {
    if (!m.file_name.starts_with("same_")) continue;
    kept += m.id == "same";
    fresh += core::is_uuid_text(m.id);
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(fresh, 1);
  EXPECT_TRUE(ids.contains("keep-1"));

  // Plain ids, non-ASCII ones too, are the same on every rebuild.
  auto again = rebuild_metadata_from_files(data());
  ASSERT_TRUE(again);
  // An id must survive a rebuild, or whatever refers to the note by it would lose it. Cutting at
  // the first "_" or "." is enough for these two names; it would be wrong for v1.2.
  for (const NoteMetadata& m : *again) {
    if (m.file_name == "读书笔记_第一章.md" || m.file_name == "ünï.md") {
      EXPECT_EQ(m.id, m.file_name.substr(0, m.file_name.find_first_of("_.")));
    }
  }
}

TEST(PlainNoteId, RefusesWhatCannotNameAFolderOrSitInAnAddress) {
  for (const char* id : {"a", "日记", "ünï", "v1.2", "a-b", "x_y", "Ωmega"}) EXPECT_TRUE(is_plain_note_id(id)) << id;
  // The literal with \xc2\x85 is split because the b after it is a hex digit and would be read as
  // part of the escape. Invalid UTF-8 and the replacement character U+FFFD are refused as well, so
  // an id damaged in decoding does not pass.
  for (const char* id : {"", ".", "..", "-a", "a b", "a/b", "a\\b", "a:b",
                         "a\xc2\x85"
                         "b",
                         "bad\xff", "\xef\xbf\xbd", "a\u2028b", "a\tb", "q?", "x&y", "t+1"}) {
    EXPECT_FALSE(is_plain_note_id(id)) << id;
  }
}

TEST_F(IndexTest, CorruptIndexIsKeptAsideUnderAFreshNameAndRebuilt) {
  fs::create_directories(data());
  write_text(notes() / "a.md", "# A");
  // The second round damages the index that the first one rebuilt. Both rounds can fall within the
  // same second, so a name made from the time alone could overwrite the first copy; both texts
  // have to survive.
  for (int round = 0; round < 2; ++round) {
    write_text(data() / "metadata.json", round == 0 ? "not json" : "{\"notes\": [}");
    auto list = load_metadata(paths_);
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 1u);
  }
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(data())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("metadata.corrupt-")) kept.push_back(read_text(e.path()));
  }
  // Directory order is arbitrary; sorted, "n" comes before "{".
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"not json", "{\"notes\": [}"}));
  EXPECT_EQ(index_on_disk().size(), 1u);
}

// Times before 1677 or after 2262 are times like any other, not a damaged
// index: it is read as it stands, never set aside and rebuilt from the files
// (which would lose the order, pins and parents it keeps).
TEST_F(IndexTest, TimesOfAnyFourDigitYearKeepTheIndexAsItIs) {
  write_text(notes() / "a_Alpha.md", "# Alpha");
  // A rebuild from a_Alpha.md would also give one entry, so the count proves nothing. The pin, the
  // order 3 and the two times could not come from the file and show that the index itself was
  // read.
  const std::string entry =
      R"({"id":"a","title":"Alpha","fileName":"a_Alpha.md","category":"","createdAt":"0050-06-01T08:00:00Z",)"
      R"("updatedAt":"2300-01-01T09:00:00.500Z","wordCount":1,"preview":"p","manualOrder":3,"pinned":true,)"
      R"("parentId":null,"format":"html"})";
  // Neither layout is the one the store writes, so a load that saved the index again would change
  // the bytes compared below.
  for (const std::string& index : {R"({"notes":[)" + entry + "]}", "{\"notes\": [\n    " + entry + "\n]}"}) {
    write_text(data() / "metadata.json", index);
    auto list = load_metadata(paths_);
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_TRUE(list->at(0).pinned);
    EXPECT_EQ(list->at(0).manual_order, 3);
    EXPECT_EQ(core::format_rfc3339(list->at(0).created_at), "0050-06-01T08:00:00Z");
    EXPECT_EQ(core::format_rfc3339(list->at(0).updated_at), "2300-01-01T09:00:00.500Z");
    EXPECT_EQ(read_text(data() / "metadata.json"), index);
  }
  for (const auto& e : fs::directory_iterator(data())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("metadata.corrupt-")) << e.path();
  }
}

TEST_F(IndexTest, StampOfTheCorruptCopyIsFourteenUtcDigits) {
  fs::create_directories(data());
  write_text(data() / "metadata.json", "[");
  ASSERT_TRUE(load_metadata(paths_));
  bool found = false;
  for (const auto& e : fs::directory_iterator(data())) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("metadata.corrupt-")) continue;
    found = true;
    // 17 is the length of "metadata.corrupt-" and 5 that of ".json"; what lies between is the
    // stamp.
    const std::string stamp = name.substr(17, name.size() - 17 - 5);
    EXPECT_EQ(stamp.size(), 14u) << name;
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << name;
  }
  EXPECT_TRUE(found);
}

// A damaged index that cannot be moved aside (here a file mounted in its
// place) on a full disk: the copy that takes its place says the disk is full
// and leaves no cut-off copy; the index stays as it was.
TEST_F(IndexTest, ACorruptIndexWhoseCopyDoesNotFitSaysTheDiskIsFull) {
  // 256 KiB of spaces cannot fit on the 64 KiB file system mounted below, so the damaged text is
  // kept outside it and only bound into place.
  const std::string damaged = "{\"notes\": [" + std::string(256 * 1024, ' ');
  const fs::path outside = data().parent_path() / "damaged.json";
  write_text(outside, damaged);
  const test_support::PrivateTmpfs small(data(), 64 * 1024);
  if (!small.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << small.why_not();
  // A bind mount needs an existing file as its target. Linux refuses to rename a mount point,
  // which forces the load from moving the index to copying it.
  write_text(data() / "metadata.json", "");
  ASSERT_EQ(::mount(outside.c_str(), (data() / "metadata.json").c_str(), nullptr, MS_BIND, nullptr), 0);
  auto list = load_metadata(paths_);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().code, "io");
  // 28 is ENOSPC on Linux. The error of the copy has to reach the caller, not that of the failed
  // move.
  EXPECT_TRUE(list.error().message.ends_with("(os error 28)")) << list.error().message;
  for (const auto& e : fs::directory_iterator(data())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("metadata.corrupt-")) << e.path();
  }
  EXPECT_EQ(read_text(data() / "metadata.json"), damaged);
  ::umount2((data() / "metadata.json").c_str(), MNT_DETACH);
}

TEST_F(IndexTest, InvalidUtf8IndexIsAnIoErrorAndStays) {
  fs::create_directories(data());
  // The byte \xff makes the file unreadable as text. That is reported as an error and the index
  // stays in place, whereas text that is merely bad JSON is set aside and rebuilt.
  write_text(data() / "metadata.json", std::string("{\"notes\":[\"\xff\"]}"));
  auto list = load_metadata(paths_);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().code, "io");
  EXPECT_TRUE(fs::exists(data() / "metadata.json"));
}

}  // namespace
}  // namespace zv::services

namespace zv::services {
namespace {

// The index as the pretty writer makes it of the whole list, with no memory
// of earlier saves.
std::string written_from_scratch(const std::vector<NoteMetadata>& notes) {
  json::Writer w(json::Style::pretty);
  w.begin_object().key("notes").begin_array();
  for (const NoteMetadata& m : notes) write_json(w, m);
  w.end_array().end_object();
  // The writer ends at the closing brace, so the final line end is added by hand.
  return w.take() + "\n";
}

IndexChange replaced_at(std::size_t at, NoteMetadata m) {
  IndexChange change;
  change.replaced.emplace_back(at, std::move(m));
  return change;
}

IndexChange appended(std::vector<NoteMetadata> entries) {
  IndexChange change;
  change.appended = std::move(entries);
  return change;
}

// A save of the whole list, or one told which entries changed (made from the
// list as it is before the step), with or without a reader holding the list
// and after the index was written from outside.
TEST_F(NotesStoreTest, EverySaveWritesTheIndexByteForByteAsAWholeListWouldBe) {
  // Escaped quotes and Chinese text make an entry's length in bytes differ from its count of
  // characters, which matters to a save that reuses parts of earlier output.
  std::vector<NoteMetadata> notes = {entry("a", "Alpha \"quoted\"", "a_Alpha.md"),
                                     entry("b", "Beta", "b_Beta.md", "work"), entry("c", "中文 title", "c.md")};
  notes[1].parent_id = "a";
  notes[2].pinned = true;
  auto renamed = [](NoteMetadata m, std::string title) {
    m.title = std::move(title);
    return m;
  };
  std::vector<NoteMetadata> many;
  for (int i = 0; i < 9; ++i) many.push_back(NotesStoreTest::entry("m" + std::to_string(i), "Many", "m.md"));
  struct Step {
    const char* what;
    std::function<void(std::vector<NoteMetadata>&)> change;
    // If set, this step saves through save_metadata_change and change stays empty; otherwise
    // change edits the list and the whole of it is saved.
    std::function<IndexChange(const std::vector<NoteMetadata>&)> told = {};
    bool list_held = false;
    bool written_outside = false;
  } steps[] = {
      {"first save", [](auto&) {}},
      {"one entry changed", [](auto& n) { n[1].title = "Beta, renamed\nwith a line"; }},
      {"entries moved", [](auto& n) { std::swap(n[0], n[2]); }},
      {"an entry added", [](auto& n) { n.push_back(NotesStoreTest::entry("d", "Delta", "d.md")); }},
      {"an entry removed", [](auto& n) { n.erase(n.begin()); }},
      {"the same id twice",
       [](auto& n) {
         // Ids are not forced to be unique on saving: both entries must be written, and a lookup
         // has to agree with a plain search of the list.
         n.push_back(n.front());
         n.back().title = "copy";
       }},
      {"nothing changed", [](auto&) {}},
      {"told: one entry replaced",
       {},
       [&](const auto& n) { return replaced_at(1, renamed(n[1], "Longer title now")); }},
      {"told: the first and last replaced",
       {},
       [&](const auto& n) {
         IndexChange c = replaced_at(0, renamed(n[0], "F"));
         c.replaced.emplace_back(n.size() - 1, renamed(n.back(), "Last, \"quoted\""));
         return c;
       }},
      {"told: entries appended",
       {},
       [](const auto&) { return appended({NotesStoreTest::entry("e", "Echo", "e.md")}); }},
      {"told: one position twice, the later holds",
       {},
       [&](const auto& n) {
         IndexChange c = replaced_at(2, renamed(n[2], "first"));
         c.replaced.emplace_back(2, renamed(n[2], "second, longer"));
         return c;
       }},
      {"told: an id changed and one added",
       {},
       [&](const auto& n) {
         // By now the list is b, a, d, b, e. Once the first b is called z, a lookup of b has to
         // lead to position 3, so an id table must drop the old place and find the other entry.
         NoteMetadata m = n[0];
         m.id = "z";
         IndexChange c = replaced_at(0, m);
         c.appended.push_back(NotesStoreTest::entry("f", "Foxtrot", "f.md"));
         return c;
       }},
      {"told: while a reader holds the list",
       {},
       [&](const auto& n) { return replaced_at(1, renamed(n[1], "held")); },
       true},
      {"told: more entries than are changed in place", {}, [&](const auto&) { return appended(many); }},
      {"told: the first change after a write from outside",
       {},
       [&](const auto& n) { return replaced_at(1, renamed(n[1], "after outside")); },
       false,
       true},
      {"emptied", [](auto& n) { n.clear(); }},
      {"told: added to an empty list",
       {},
       [](const auto&) { return appended({NotesStoreTest::entry("g", "G", "g.md")}); }},
      {"filled again", [&](auto& n) { n = notes; }},
  };
  // This is the test's own copy of what the index should hold. It carries over from step to step,
  // so the positions used above depend on the order of the steps.
  std::vector<NoteMetadata> current = notes;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.written_outside) {
      // The same list is written with the same content, but as a new file the store did not write.
      // The change that follows must still come out right.
      ASSERT_TRUE(core::write_file_atomic(data() / "metadata.json", written_from_scratch(current)));
    }
    if (step.told) {
      IndexChange change = step.told(current);
      // Replacements are applied in order, so the later of two for one position holds. Appending
      // afterwards leaves their positions valid.
      for (const auto& [at, m] : change.replaced) current[at] = m;
      for (const NoteMetadata& m : change.appended) current.push_back(m);
      auto base = load_metadata_shared(paths_);
      ASSERT_TRUE(base);
      // A deep copy, taken before the save, is needed for comparison: the shared list itself may
      // be altered by the save.
      const std::vector<NoteMetadata> before = **base;
      // The save is given the pointer from base. This second pointer keeps the old list in use
      // elsewhere, so the save may not edit it in place; a reader must go on seeing the list it
      // loaded.
      auto held = step.list_held ? *base : nullptr;
      ASSERT_TRUE(save_metadata_change(paths_, std::move(*base), std::move(change)));
      if (held) {
        EXPECT_EQ(*held, before);
      }
    } else {
      step.change(current);
      ASSERT_TRUE(save_metadata(paths_, current));
    }
    EXPECT_EQ(read_text(data() / "metadata.json"), written_from_scratch(current));
    auto loaded = load_metadata_shared(paths_);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(**loaded, current);
    for (const NoteMetadata& m : current) {
      // The shared lookup has to give the same position as a search of the test's own list, also
      // after entries moved, were removed or changed their ids.
      EXPECT_EQ(find_shared_note_index(paths_, **loaded, m.id), find_note_index(current, m.id)) << m.id;
    }
    EXPECT_FALSE(find_shared_note_index(paths_, **loaded, "absent"));
  }
}

TEST_F(NotesStoreTest, AnIndexChangedFromOutsideIsReadAgain) {
  write_index({entry("a", "Alpha", "a.md")});
  ASSERT_TRUE(load_metadata(paths_));
  struct Case {
    const char* what;
    std::vector<NoteMetadata> outside;
    bool in_place;  // rewritten in place (same inode) instead of replaced
  } cases[] = {
      {"replaced by another writer", {entry("b", "Bravo", "b.md")}, false},
      {"rewritten in place at the same size", {entry("c", "Carol", "c.md")}, true},
      {"replaced by a longer list", {entry("d", "Delta", "d.md"), entry("e", "Echo", "e.md")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = written_from_scratch(c.outside);
    if (c.in_place) {
      // Truncating keeps the inode, and Bravo with b.md is as long as Carol with c.md, so neither
      // inode nor size reveals the change.
      std::ofstream(data() / "metadata.json", std::ios::binary | std::ios::trunc) << text;
    } else {
      ASSERT_TRUE(core::write_file_atomic(data() / "metadata.json", text));
    }
    auto loaded = load_metadata(paths_);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, c.outside);
    // The next save starts from what was read, not from the remembered list.
    ASSERT_TRUE(save_metadata(paths_, *loaded));
    EXPECT_EQ(read_text(data() / "metadata.json"), text);
  }
}

// The work a caller does beside the load runs on a thread of its own while an
// index file is read afresh, and only then.
TEST_F(NotesStoreTest, WorkAlongsideALoadRunsOnlyWhileTheIndexFileIsReadAfresh) {
  const std::vector<NoteMetadata> outside{entry("b", "Bravo", "b.md")};
  // The cases run in this order on one store. The last removes the index, so there is no file to
  // read and nothing to run beside the reading.
  struct Case {
    const char* what;
    std::function<void()> before;
    bool runs;
  } cases[] = {
      {"the kept index serves", [&] { write_index({entry("a", "Alpha", "a.md")}); }, false},
      {"replaced from outside",
       [&] { ASSERT_TRUE(core::write_file_atomic(data() / "metadata.json", written_from_scratch(outside))); }, true},
      {"missing and rebuilt from the note files",
       [&] {
         fs::remove(data() / "metadata.json");
         write_text(notes() / "c.md", "# Charlie\n");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    std::vector<std::thread::id> ran_on;
    // The vector has no lock, so the call must not return before the other thread has finished
    // with it.
    auto loaded = ensure_and_load_metadata_shared(paths_, [&] { ran_on.push_back(std::this_thread::get_id()); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(**loaded, index_on_disk());
    if (c.runs) {
      ASSERT_EQ(ran_on.size(), 1u);
      EXPECT_NE(ran_on.front(), std::this_thread::get_id());
    } else {
      EXPECT_TRUE(ran_on.empty());
    }
  }
}

// Every command prepares the store (settings loaded, folders made) only when
// the settings file or the notes folder is not what the last one found.
TEST_F(NotesStoreTest, TheStoreIsPreparedAgainOnceItsSettingsOrNotesFolderChangeOutside) {
  write_index({entry("a", "Alpha", "a.md")});
  write_text(notes() / "a.md", "alpha");
  // The store is prepared once here, so the changes below meet one that already knows its settings
  // and folder.
  ASSERT_TRUE(ensure_notes_store(paths_));
  const fs::path settings = paths_.config_dir / "config.json";
  std::string unnormalised = read_text(settings);
  const std::size_t at = unnormalised.find("\"tabIndentSize\": 2");
  ASSERT_NE(at, std::string::npos) << unnormalised;
  // The text replaced is 18 characters long. 20 is more than the setting allows and is brought
  // down to 8 when settings are loaded, so an 8 on disk shows that they were loaded again.
  unnormalised.replace(at, 18, "\"tabIndentSize\": 20");
  struct Case {
    const char* what;
    std::function<void()> outside;
  } cases[] = {
      {"settings replaced", [&] { ASSERT_TRUE(core::write_file_atomic(settings, unnormalised)); }},
      {"settings rewritten in place", [&] { std::ofstream(settings, std::ios::trunc) << unnormalised; }},
      {"notes folder removed", [&] { fs::remove_all(notes()); }},
      {"notes folder replaced by a file",
       [&] {
         fs::remove_all(notes());
         write_text(notes(), "not a folder");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed ASSERT inside one of these lambdas leaves only the lambda; the checks after it
    // still run.
    c.outside();
    auto listed = list_notes(paths_);
    // With a file where the folder belongs, the listing must fail and not delete the file to make
    // room. The test removes it itself and skips the checks meant for a listing that worked.
    if (fs::is_regular_file(notes())) {
      EXPECT_FALSE(listed);
      fs::remove(notes());
      continue;
    }
    ASSERT_TRUE(listed) << core::to_string(listed.error());
    EXPECT_TRUE(fs::is_directory(notes()));
    EXPECT_NE(read_text(settings).find("\"tabIndentSize\": 8"), std::string::npos) << read_text(settings);
  }
}

}  // namespace
}  // namespace zv::services
