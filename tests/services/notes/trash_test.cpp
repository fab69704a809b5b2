#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/time.h"
#include "notes_test_support.h"
#include "services/notes/ops.h"
#include "services/notes/picture_references.h"
#include "services/notes/trash.h"
#include "support/folder_events.h"
#include "support/kills.h"
#include "support/pipe_reads.h"
#include "support/private_tmpfs.h"
#include "support/write_limit.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

using test_support::FolderEvents;
using testing::NotesStoreTest;
using testing::read_text;
using testing::write_text;

class TrashTest : public NotesStoreTest {
 protected:
  fs::path trash() const { return data() / ".zindle-trash"; }

  NoteContent make_note(const std::string& title, const std::string& content, bool with_image = false) {
    auto note = create_note(paths_, SaveNoteRequest{title, content, "", "markdown"});
    EXPECT_TRUE(note) << note.error().message;
    if (with_image) write_text(data() / "images" / note->id / "p.png", "png of " + title);
    return *note;
  }

  std::vector<std::string> trash_ids() const {
    std::vector<std::string> ids;
    for (const auto& e : load_trash_index(data())) ids.push_back(e.note.id);
    return ids;
  }
};

TEST_F(TrashTest, DeleteMovesFileAndImagesAndRestoreBringsThemBack) {
  NoteContent note = make_note("Plan", "body", true);
  ASSERT_TRUE(delete_note(paths_, note.id, bin()));
  EXPECT_TRUE(index_on_disk().empty());
  EXPECT_EQ(read_text(trash() / "files" / (note.id + ".md")), "body");
  EXPECT_EQ(read_text(trash() / "images" / note.id / "p.png"), "png of Plan");
  EXPECT_FALSE(fs::exists(data() / "images" / note.id));
  auto entries = load_trash_index(data());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].has_images);
  EXPECT_EQ(entries[0].trash_file_name, note.id + ".md");
  EXPECT_EQ(entries[0].note.file_name, note.file_name);

  auto restored = restore_note_from_trash(paths_, note.id);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(restored->file_name, note.file_name);
  EXPECT_EQ(read_text(notes() / note.file_name), "body");
  EXPECT_EQ(read_text(data() / "images" / note.id / "p.png"), "png of Plan");
  EXPECT_TRUE(load_trash_index(data()).empty());
  EXPECT_EQ(index_on_disk().size(), 1u);
  EXPECT_TRUE(bin().received().empty());
}

// One way an operation is cut short: the process killed at its first write
// past `limit` bytes (it dies of SIGXFSZ, the way a kill takes it mid-write),
// or the disk full past it, when the operation answers an error.
struct CutShort {
  const char* label;
  bool killed;
  rlim_t limit;
};

template <class Op>
void run_cut_short(const CutShort& c, Op op) {
  if (c.killed) {
    const int status = test_support::run_until_write_past(c.limit, [&] { (void)op(); });
    ASSERT_TRUE(test_support::killed_by_write_limit(status)) << "the operation ended before the write";
  } else {
    test_support::WriteLimit full(c.limit);
    EXPECT_FALSE(op());
  }
}

// The process ends while the deletion writes the trash index, or the notes
// index without the note (a kill, a power cut), or the disk is full for the
// notes index (and for the trash index too, when the note falls back on the
// recycle bin): the note is still listed, with its text and pictures, not
// lost between the list and the trash or the recycle bin, and not left there
// with a record in metadata.json that names a file no longer in its place.
// The child dies of SIGXFSZ at its first write past a small file size limit,
// the way a kill takes it mid-write.
TEST_F(TrashTest, ADeletionCutShortLeavesTheNoteListed) {
  // The trash index takes about 500 bytes, metadata.json about 4 KB.
  const CutShort cases[] = {
      {"refused_by_a_full_disk", false, 2000},
      {"refused_by_a_disk_full_for_the_trash_index_too", false, 64},
      {"killed_writing_the_trash_index", true, 64},
      {"killed_writing_the_notes_index", true, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    make_note(std::string(3000, 'L'), "makes metadata.json longer than the trash index");
    NoteContent note = make_note("Plan", "body", true);
    ASSERT_NO_FATAL_FAILURE(run_cut_short(c, [&] { return delete_note(paths_, note.id, bin()); }));
    if (!c.killed) {
      EXPECT_TRUE(trash_ids().empty());
    }

    auto listed = list_notes(paths_);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 2u) << "the note is hidden from the list";
    auto kept = get_note(paths_, note.id);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(kept->content, "body");
    EXPECT_EQ(read_text(data() / "images" / note.id / "p.png"), "png of Plan");
    EXPECT_TRUE(bin().received().empty());

    ASSERT_TRUE(delete_note(paths_, note.id, bin()));
    EXPECT_EQ(trash_ids(), std::vector<std::string>{note.id});
    EXPECT_EQ(read_text(trash() / "files" / (note.id + ".md")), "body");
    EXPECT_EQ(read_text(trash() / "images" / note.id / "p.png"), "png of Plan");
    fs::remove_all(data());
  }
}

// A note in the trash whose record metadata.json still holds, naming a file
// that is gone (a process ended between the deletion's renames, or an older
// build ended mid-deletion). Restoring it brings the note back under its own
// id, so that its child notes are still its children and no second record of
// the id is left.
TEST_F(TrashTest, ANoteInTheTrashWhoseRecordStayedIsRestoredUnderItsOwnId) {
  NoteContent parent = make_note("Parent", "body", true);
  NoteContent child = make_note("Child", "under it");
  ASSERT_TRUE(set_note_parent(paths_, child.id, parent.id));
  const std::vector<NoteMetadata> before = index_on_disk();
  ASSERT_TRUE(delete_note(paths_, parent.id, bin()));
  write_index(before);

  auto restored = restore_note_from_trash(paths_, parent.id);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(restored->id, parent.id);
  auto listed = list_notes(paths_);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
  auto index = index_on_disk();
  EXPECT_EQ(std::count_if(index.begin(), index.end(), [&](const auto& m) { return m.id == parent.id; }), 1);
  auto kept = get_note(paths_, parent.id);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->content, "body");
  EXPECT_EQ(read_text(data() / "images" / parent.id / "p.png"), "png of Parent");
  EXPECT_TRUE(load_trash_index(data()).empty());
}

// A restore whose file name is taken in its folder gets a name of its own.
// When the restore is cut short (the process ends, or the disk is full) and
// then tried again, the note comes back with its own text under that name and
// the file that took its old name is no note's file.
TEST_F(TrashTest, ARestoreCutShortAndTriedAgainBringsBackItsOwnText) {
  struct Case {
    CutShort cut;
    std::size_t listed_title;   // of a note that makes metadata.json longer
    std::size_t trashed_title;  // of one that makes the trash index longer (0: none)
    bool file_moved;            // the process ended right after the file's move
  };
  // The trash index takes about 500 bytes and metadata.json about 500 bytes
  // plus the listed title; the free name goes into the trash index first.
  const Case cases[] = {
      {{"killed_writing_the_free_name_into_the_trash_index", true, 12000}, 3000, 20000, false},
      {{"killed_writing_the_notes_index", true, 2500}, 3000, 0, false},
      {{"refused_by_a_full_disk", false, 2500}, 3000, 0, false},
      {{"ended_between_the_file_and_the_notes_index", false, 2500}, 3000, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut.label);
    make_note(std::string(c.listed_title, 'L'), "a long title");
    auto note = create_note(paths_, SaveNoteRequest{"A", "trashed", "work", "markdown"});
    ASSERT_TRUE(note);
    write_text(data() / "images" / note->id / "p.png", "png");
    ASSERT_TRUE(delete_note(paths_, note->id, bin()));
    if (c.trashed_title > 0) {
      ASSERT_TRUE(delete_note(paths_, make_note(std::string(c.trashed_title, 'T'), "x").id, bin()));
    }
    write_text(notes() / "work" / note->file_name, "other");

    ASSERT_NO_FATAL_FAILURE(run_cut_short(c.cut, [&] { return restore_note_from_trash(paths_, note->id); }));
    if (c.file_moved) {
      // The index was not written; the rename of the file, the last step
      // before the kill, is made by hand.
      fs::rename(trash() / "files" / (note->id + ".md"), notes() / "work" / (note->id + "-恢复.md"));
    }
    auto restored = restore_note_from_trash(paths_, note->id);
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(restored->id, note->id);
    auto text = get_note(paths_, note->id);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(text->content, "trashed");
    EXPECT_EQ(read_text(notes() / "work" / note->file_name), "other");
    EXPECT_EQ(read_text(data() / "images" / note->id / "p.png"), "png");
    auto index = index_on_disk();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index.back().file_name, note->id + "-恢复.md");
    EXPECT_EQ(trash_ids().size(), c.trashed_title > 0 ? 1u : 0u);
    fs::remove_all(data());
  }
}

// A restore puts the note's file and pictures back only once the index
// naming the note is written, and nothing else comes between that and the
// index taking the old one's place, so a process ended at any point leaves
// the note in the trash or listed with its file and pictures. (Writing the
// index first left, at about one kill in five of a series of deletions and
// restores, a record naming a file still in the trash: the note hidden from
// the list, and for good once the trash let go of it; moving the pictures
// after the index left a restored note without them.) A free name is in the
// trash entry before the file moves.
TEST_F(TrashTest, ARestoredFileArrivesOnlyRightBeforeTheIndexThatNamesIt) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "its name taken" : "its name free");
    make_note("Kept", "keeps the index from being rebuilt from the files");
    auto note = create_note(paths_, SaveNoteRequest{"A", "trashed", "work", "markdown"});
    ASSERT_TRUE(note);
    write_text(data() / "images" / note->id / "p.png", "png");
    ASSERT_TRUE(delete_note(paths_, note->id, bin()));
    if (taken) write_text(notes() / "work" / note->file_name, "other");

    FolderEvents events({data(), notes() / "work", trash(), data() / "images"});
    auto restored = restore_note_from_trash(paths_, note->id);
    ASSERT_TRUE(restored) << restored.error().message;
    const std::vector<std::string> seen = events.take();
    std::string all;
    for (const std::string& e : seen) all += e + " ";
    auto at = std::find(seen.begin(), seen.end(), "+" + restored->file_name);
    ASSERT_NE(at, seen.end()) << all;
    ASSERT_GE(seen.end() - at, 3) << all;
    EXPECT_EQ(*(at + 1), "+" + note->id) << "the pictures' folder: " << all;
    EXPECT_EQ(*(at + 2), "+metadata.json") << all;
    if (taken) {
      EXPECT_NE(restored->file_name, note->file_name);
      EXPECT_NE(std::find(seen.begin(), at, "+index.json"), at) << "the free name was not in the trash entry: " << all;
    }
    auto text = get_note(paths_, note->id);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(text->content, "trashed");
    EXPECT_EQ(read_text(data() / "images" / note->id / "p.png"), "png");
    fs::remove_all(data());
  }
}

// Every delete, restore and trash listing reads the trash index on the main
// thread: a pipe in its place (waiting for a writer) is taken at once as no
// index, and the next delete writes a real one.
TEST_F(TrashTest, APipeInPlaceOfTheIndexIsNoIndexAndNoWait) {
  NoteContent note = make_note("Plan", "body");
  fs::create_directories(trash());
  ASSERT_EQ(::mkfifo((trash() / "index.json").c_str(), 0600), 0);
  const auto listed = test_support::unless_held_by_pipe(trash() / "index.json", [&] { return list_trash(paths_); });
  ASSERT_TRUE(listed.has_value()) << "the listing still waited for the pipe after 20 s";
  EXPECT_TRUE(listed->empty());
  ASSERT_TRUE(delete_note(paths_, note.id, bin()));
  EXPECT_EQ(trash_ids(), (std::vector<std::string>{note.id}));
}

TEST_F(TrashTest, EachStepStampsTheTimeItIsGiven) {
  auto at = [](std::string_view text) { return *core::parse_rfc3339(text); };
  const core::Timestamp created = at("2024-05-01T08:00:00Z"), updated = at("2024-05-02T09:30:00.25Z"),
                        deleted = at("2024-05-03T10:00:00Z"), restored = at("2024-05-04T11:00:00Z");
  auto note = create_note(paths_, SaveNoteRequest{"Plan", "body", "", "markdown"}, created);
  ASSERT_TRUE(note) << note.error().message;
  EXPECT_EQ(note->created_at, created);
  EXPECT_EQ(note->updated_at, created);

  auto saved = update_note(paths_, note->id, SaveNoteRequest{"Plan", "more", "", "markdown"}, bin(), updated);
  ASSERT_TRUE(saved) << saved.error().message;
  ASSERT_EQ(index_on_disk().size(), 1u);
  EXPECT_EQ(index_on_disk()[0].created_at, created);
  EXPECT_EQ(index_on_disk()[0].updated_at, updated);

  ASSERT_TRUE(delete_note(paths_, note->id, bin(), deleted));
  ASSERT_EQ(load_trash_index(data()).size(), 1u);
  EXPECT_EQ(load_trash_index(data())[0].deleted_at, deleted);
  EXPECT_EQ(load_trash_index(data())[0].note.updated_at, updated);

  auto back = restore_note_from_trash(paths_, note->id, restored);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->created_at, created);
  EXPECT_EQ(back->updated_at, restored);
  EXPECT_EQ(index_on_disk(), std::vector<NoteMetadata>{*back});
}

TEST_F(TrashTest, NinthDeletionPurgesTheOldestAndRewritesNewestFirst) {
  std::vector<NoteContent> made;
  for (int i = 0; i < 9; ++i) made.push_back(make_note("n" + std::to_string(i), "x", true));
  for (const auto& n : made) ASSERT_TRUE(delete_note(paths_, n.id, bin()));
  auto entries = load_trash_index(data());
  ASSERT_EQ(entries.size(), 8u);
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_GE(entries[i - 1].deleted_at, entries[i].deleted_at);
  EXPECT_EQ(entries.back().note.id, made[1].id);
  EXPECT_FALSE(fs::exists(trash() / "files" / (made[0].id + ".md")));
  EXPECT_FALSE(fs::exists(trash() / "images" / made[0].id));
  EXPECT_TRUE(fs::exists(trash() / "files" / (made[1].id + ".md")));
}

// A picture copied from one note into another keeps the first note's path.
// The deletion of the first note, its purge from the trash and its restore
// leave that picture where the other note finds it; pictures that no other
// note names go with the first note as before.
TEST_F(TrashTest, APictureThatAnotherNoteNamesOutlivesItsNoteInTheTrash) {
  struct Case {
    const char* label;
    bool namer_in_trash;  // the note that names the picture was deleted first
  } cases[] = {{"named_by_a_listed_note", false}, {"named_by_a_note_in_the_trash", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    NoteContent source = make_note(std::string("source ") + c.label, "pictures of my own", true);
    const fs::path folder = data() / "images" / source.id;
    write_text(folder / "only-mine.png", "mine");
    NoteContent namer = make_note(std::string("namer ") + c.label, "see ![](images/" + source.id + "/p.png)");
    if (c.namer_in_trash) {
      ASSERT_TRUE(delete_note(paths_, namer.id, bin()));
    }

    ASSERT_TRUE(delete_note(paths_, source.id, bin()));
    EXPECT_EQ(read_text(folder / "p.png"), "png of source " + std::string(c.label));
    EXPECT_FALSE(fs::exists(folder / "only-mine.png"));
    EXPECT_EQ(read_text(trash() / "images" / source.id / "only-mine.png"), "mine");

    // Restored and deleted again: one copy of each picture, nothing left behind.
    ASSERT_TRUE(restore_note_from_trash(paths_, source.id));
    EXPECT_EQ(read_text(folder / "only-mine.png"), "mine");
    EXPECT_FALSE(fs::exists(trash() / "images" / source.id));
    if (c.namer_in_trash) {
      // Into the trash after the source this time, so that it outlasts it there.
      ASSERT_TRUE(restore_note_from_trash(paths_, namer.id));
      ASSERT_TRUE(delete_note(paths_, source.id, bin()));
      ASSERT_TRUE(delete_note(paths_, namer.id, bin()));
    } else {
      ASSERT_TRUE(delete_note(paths_, source.id, bin()));
    }

    // Pushed out of the trash by newer deletions (the namer stays: 8 kept).
    for (int i = 0; i < static_cast<int>(kTrashCapacity) - (c.namer_in_trash ? 2 : 1); ++i) {
      ASSERT_TRUE(delete_note(paths_, make_note("filler", "x").id, bin()));
    }
    ASSERT_EQ(load_trash_index(data()).size(), kTrashCapacity);
    ASSERT_TRUE(delete_note(paths_, make_note("one more", "x").id, bin()));
    EXPECT_FALSE(fs::exists(trash() / "images" / source.id));
    EXPECT_EQ(read_text(folder / "p.png"), "png of source " + std::string(c.label));
    EXPECT_FALSE(fs::exists(folder / "only-mine.png"));

    if (c.namer_in_trash) {
      ASSERT_TRUE(restore_note_from_trash(paths_, namer.id));
      EXPECT_EQ(read_text(folder / "p.png"), "png of source " + std::string(c.label));
    }
    fs::remove_all(data());
  }
}

// A picture kept for another note on a disk of its own (copied, not linked)
// that is full: no cut-off picture takes its name, so a later try puts the
// whole one there; the picture in the folder it leaves stays as it was.
TEST_F(TrashTest, APictureThatDoesNotFitWhereItIsKeptLeavesNoPartForTheOtherNote) {
  const std::string png(256 * 1024, 'p');
  const fs::path leaving = trash() / "images" / "n1";
  write_text(leaving / "p.png", png);
  const fs::path kept = data() / "images" / "n1";
  const std::vector<std::string> named{"p.png)"};
  {
    const test_support::PrivateTmpfs small(kept, 64 * 1024);
    if (!small.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << small.why_not();
    const KeptPictures cut = keep_named_pictures(leaving, kept, named);
    EXPECT_FALSE(cut.any);
    EXPECT_FALSE(cut.all);
    EXPECT_FALSE(fs::exists(kept / "p.png")) << "no cut-off picture is kept";
  }
  EXPECT_EQ(read_text(leaving / "p.png"), png);
  EXPECT_TRUE(keep_named_pictures(leaving, kept, named).all);
  EXPECT_EQ(read_text(kept / "p.png"), png);
}

// The same copy cut short by the process ending (kill -9): no part takes the
// picture's name, and the next try keeps the whole picture.
TEST_F(TrashTest, APictureCopyCutShortByTheProcessEndingLeavesNoPartForTheOtherNote) {
  const fs::path leaving = trash() / "images" / "n1";
  const test_support::PrivateTmpfs ram(leaving, 512u << 20);
  if (!ram.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << ram.why_not();
  const fs::path kept = data() / "images" / "n1";
  const std::vector<std::string> named{"p.png)"};
  bool cut = false;
  for (std::size_t size = 32u << 20; !cut && size <= (256u << 20); size *= 2) {
    const std::string png(size, 'p');
    write_text(leaving / "p.png", png);
    fs::remove_all(kept);
    fs::create_directories(kept);
    // Ended as soon as the copy has begun.
    cut = test_support::killed_once_a_file_grows(kept, [&] { return keep_named_pictures(leaving, kept, named).all; });
    if (!cut) continue;
    EXPECT_FALSE(fs::exists(kept / "p.png")) << "a cut-off picture has taken the name";
    EXPECT_TRUE(keep_named_pictures(leaving, kept, named).all);
    EXPECT_TRUE(read_text(kept / "p.png") == png) << "the next try keeps the whole picture";
  }
  if (!cut) GTEST_SKIP() << "every copy ended before it could be cut short";
}

// A purged note's picture that another note names, which cannot be put back
// into images/ (here a file stands where its folder goes; a disk too full
// for a new folder does the same), stays in the trash with its entry, past
// the capacity, until a later trim can put it back.
TEST_F(TrashTest, APictureAnotherNoteNamesThatCannotBePutBackIsNotPurged) {
  NoteContent source = make_note("A", "mine", true);
  ASSERT_TRUE(delete_note(paths_, source.id, bin()));
  // A note that names the picture arrives while its note is in the trash
  // (from another device, or from the trash itself).
  NoteContent naming = make_note("B", "![](images/" + source.id + "/p.png)");
  write_text(data() / "images" / source.id, "a file where the picture folder goes");
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(delete_note(paths_, make_note("N" + std::to_string(i), "n").id, bin()));

  EXPECT_EQ(trash_ids().size(), 9u);
  EXPECT_EQ(trash_ids().back(), source.id);
  EXPECT_EQ(read_text(trash() / "images" / source.id / "p.png"), "png of A");

  fs::remove(data() / "images" / source.id);
  auto pruned = prune_trash_at_startup(paths_);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 1u);
  EXPECT_EQ(read_text(data() / "images" / source.id / "p.png"), "png of A");
  EXPECT_FALSE(fs::exists(trash() / "images" / source.id));
  EXPECT_EQ(trash_ids().size(), 8u);
  EXPECT_TRUE(get_note(paths_, naming.id));
}

TEST_F(TrashTest, CapacityKeepsTiesInOrderAndEntriesThatCannotBePurged) {
  const core::Timestamp base = *core::parse_rfc3339("2024-01-01T00:00:00Z");
  std::vector<TrashEntry> entries;
  for (int i = 0; i < 10; ++i) {
    TrashEntry e;
    e.note = entry("e" + std::to_string(i), "", "e.md");
    e.trash_file_name = e.note.id + ".md";
    // e0 and e1 share the oldest kept instant; e8 and e9 are older.
    e.deleted_at = base + std::chrono::hours(i < 2 ? 1 : (i >= 8 ? -i : i));
    entries.push_back(e);
    write_text(trash() / "files" / e.trash_file_name, "x");
  }
  // A folder where e9's trash file would be cannot be deleted as a file.
  fs::remove(trash() / "files" / "e9.md");
  write_text(trash() / "files" / "e9.md" / "inner", "x");
  write_text(trash() / "images" / "e9" / "p.png", "x");

  enforce_trash_capacity(data(), entries);
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.note.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"e7", "e6", "e5", "e4", "e3", "e2", "e0", "e1", "e9"}));
  EXPECT_FALSE(fs::exists(trash() / "files" / "e8.md"));
  EXPECT_FALSE(fs::exists(trash() / "images" / "e9"));
}

TEST_F(TrashTest, StartupTrimWritesOnlyWhenItDrops) {
  ASSERT_EQ(prune_trash_at_startup(paths_).value_or(99), 0u);
  EXPECT_FALSE(fs::exists(trash() / "index.json"));

  std::vector<TrashEntry> entries;
  for (int i = 0; i < 11; ++i) {
    TrashEntry e;
    e.note = entry("s" + std::to_string(i), "", "s.md");
    e.trash_file_name = e.note.id + ".md";
    e.deleted_at = core::now_utc() - std::chrono::minutes(i);
    entries.push_back(e);
  }
  ASSERT_TRUE(save_trash_index(data(), entries));
  auto dropped = prune_trash_at_startup(paths_);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, 3u);
  EXPECT_EQ(load_trash_index(data()).size(), 8u);
}

TEST_F(TrashTest, DeletingAgainReplacesTheEarlierEntryOfTheId) {
  NoteContent note = make_note("A", "first");
  ASSERT_TRUE(delete_note(paths_, note.id, bin()));
  // An earlier restore whose trash index could not be saved.
  write_text(notes() / note.file_name, "second");
  auto index = index_on_disk();
  auto e = load_trash_index(data())[0];
  index.push_back(e.note);
  write_index(index);
  write_text(trash() / "files" / (note.id + ".md"), "stale");

  ASSERT_TRUE(delete_note(paths_, note.id, bin()));
  EXPECT_EQ(trash_ids(), std::vector<std::string>{note.id});
  EXPECT_EQ(read_text(trash() / "files" / (note.id + ".md")), "second");
}

TEST_F(TrashTest, FallbackPutsMovedFilesBackAndSendsThemToTheRecycleBin) {
  NoteContent note = make_note("A", "keep me", true);
  // The trash index cannot be replaced: a folder stands in its place.
  fs::create_directories(trash() / "index.json" / "x");

  ASSERT_TRUE(delete_note(paths_, note.id, bin()));
  EXPECT_TRUE(index_on_disk().empty());
  EXPECT_FALSE(fs::exists(trash() / "files" / (note.id + ".md")));
  EXPECT_EQ(bin().received(), (std::vector<fs::path>{notes() / note.file_name, data() / "images" / note.id}));
  EXPECT_EQ(read_text(bin().folder() / note.file_name), "keep me");
  EXPECT_EQ(read_text(bin().folder() / note.id / "p.png"), "png of A");
}

// The trash records a note before its file moves in; when the move then fails
// (a folder where the trash file goes), the record goes again and the note
// takes the recycle bin instead.
TEST_F(TrashTest, AFileThatCannotMoveIntoTheTrashLeavesNoRecordThere) {
  NoteContent kept = make_note("Kept", "in the trash already");
  ASSERT_TRUE(delete_note(paths_, kept.id, bin()));
  NoteContent note = make_note("A", "keep me");
  fs::create_directories(trash() / "files" / (note.id + ".md") / "x");

  ASSERT_TRUE(delete_note(paths_, note.id, bin()));
  EXPECT_TRUE(index_on_disk().empty());
  EXPECT_EQ(trash_ids(), std::vector<std::string>{kept.id});
  EXPECT_EQ(bin().received(), std::vector<fs::path>{notes() / note.file_name});
  EXPECT_EQ(read_text(bin().folder() / note.file_name), "keep me");
}

// A picture folder that is a link to a folder elsewhere lends the store none
// of that folder's files: nothing of it is copied in for the naming note.
TEST_F(TrashTest, APictureFolderThatIsALinkKeepsNothingOfWhereItLeads) {
  NoteContent source = make_note("A", "mine");
  write_text(root_ / "elsewhere" / "p.png", "not a picture of the store");
  fs::create_directories(data() / "images");
  fs::create_directory_symlink(root_ / "elsewhere", data() / "images" / source.id);
  make_note("B", "![](images/" + source.id + "/p.png)");

  ASSERT_TRUE(delete_note(paths_, source.id, bin()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data() / "images" / source.id)));
  EXPECT_TRUE(fs::is_symlink(trash() / "images" / source.id));
  EXPECT_EQ(read_text(root_ / "elsewhere" / "p.png"), "not a picture of the store");
}

TEST_F(TrashTest, FallbackKeepsThePicturesThatAnotherNoteNames) {
  NoteContent source = make_note("A", "mine", true);
  const fs::path folder = data() / "images" / source.id;
  write_text(folder / "only-mine.png", "mine");
  make_note("B", "<img src=\"images/" + source.id + "/p.png\">");
  fs::create_directories(trash() / "index.json" / "x");

  ASSERT_TRUE(delete_note(paths_, source.id, bin()));
  EXPECT_EQ(read_text(bin().folder() / source.id / "only-mine.png"), "mine");
  EXPECT_EQ(read_text(bin().folder() / source.id / "p.png"), "png of A");
  EXPECT_EQ(read_text(folder / "p.png"), "png of A");
  EXPECT_FALSE(fs::exists(folder / "only-mine.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(data() / "images"), fs::directory_iterator()), 1);
}

TEST_F(TrashTest, FallbackFailuresKeepTheNoteListed) {
  struct Case {
    const char* label;
    bool file_missing;
    bool bin_fails;
    const char* code;
  } cases[] = {
      {"bin_refuses", false, true, "trash"},
      {"nothing_to_recycle", true, false, "io"},
  };
  for (const auto& c : cases) {
    NoteContent note = make_note(c.label, "text", true);
    write_text(trash(), "a file where the trash folder belongs");
    if (c.file_missing) fs::remove(notes() / note.file_name);
    bin().fail = c.bin_fails;

    auto r = delete_note(paths_, note.id, bin());
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().code, c.code) << c.label;
    auto index = index_on_disk();
    EXPECT_TRUE(std::any_of(index.begin(), index.end(), [&](const auto& m) { return m.id == note.id; })) << c.label;
    EXPECT_EQ(read_text(data() / "images" / note.id / "p.png"), "png of " + std::string(c.label)) << c.label;
    if (!c.file_missing) {
      EXPECT_EQ(read_text(notes() / note.file_name), "text") << c.label;
    }
    fs::remove(trash());
    bin().fail = false;
  }
}

TEST_F(TrashTest, RestoreTakesAFreeNameAndRecreatesTheCategoryFolder) {
  make_note("Stays", "keeps the index from being rebuilt");
  auto note = create_note(paths_, SaveNoteRequest{"A", "trashed", "work", "markdown"});
  ASSERT_TRUE(note);
  ASSERT_TRUE(delete_note(paths_, note->id, bin()));
  fs::remove_all(notes() / "work");
  write_text(notes() / "work" / note->file_name, "other");
  write_text(notes() / "work" / (note->id + "-恢复.md"), "other too");

  auto restored = restore_note_from_trash(paths_, note->id);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(restored->file_name, note->id + "-恢复_2.md");
  EXPECT_EQ(read_text(notes() / "work" / restored->file_name), "trashed");
  EXPECT_EQ(read_text(notes() / "work" / note->file_name), "other");
  EXPECT_EQ(read_text(notes() / "work" / (note->id + "-恢复.md")), "other too");
}

TEST_F(TrashTest, RestoreKeepsAListedNoteOfTheSameIdAndItsImages) {
  NoteContent note = make_note("A", "old text", true);
  ASSERT_TRUE(delete_note(paths_, note.id, bin()));
  // Sync brings the note back, with a picture of its own.
  auto index = index_on_disk();
  NoteMetadata live = load_trash_index(data())[0].note;
  live.title = "A live";
  live.file_name = note.id + "_A_live.md";
  index.push_back(live);
  write_index(index);
  write_text(notes() / live.file_name, "live text");
  write_text(data() / "images" / note.id / "live.png", "live png");

  auto restored = restore_note_from_trash(paths_, note.id);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_NE(restored->id, note.id);
  EXPECT_TRUE(core::is_uuid_text(restored->id));
  EXPECT_EQ(read_text(notes() / restored->file_name), "old text");
  EXPECT_EQ(read_text(notes() / live.file_name), "live text");
  EXPECT_EQ(read_text(data() / "images" / note.id / "live.png"), "live png");
  EXPECT_EQ(read_text(data() / "images" / note.id / "p.png"), "png of A");
  auto after = index_on_disk();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, note.id);
  EXPECT_EQ(after[0].title, "A live");
  EXPECT_TRUE(load_trash_index(data()).empty());
}

// A restore under a new id (another listed note holds the id) that the
// process ending cuts short after the trashed file has moved, before the
// index lists it, leaves the file under the name its trash entry gives: the
// next restore of the entry brings it back as a note of its own instead of
// taking the entry for one already back (which left the file in no record,
// the note hidden for good).
TEST_F(TrashTest, ARestoreUnderANewIdCutShortAfterItsFileMovedIsNotLost) {
  make_note(std::string(3000, 'L'), "makes the notes index longer than the trash index");
  NoteContent note = make_note("A", "old text", true);
  ASSERT_TRUE(delete_note(paths_, note.id, bin()));
  // Sync brings the note back meanwhile.
  auto index = index_on_disk();
  NoteMetadata live = load_trash_index(data())[0].note;
  live.file_name = note.id + "_A_live.md";
  index.push_back(live);
  write_index(index);
  write_text(notes() / live.file_name, "live text");

  ASSERT_NO_FATAL_FAILURE(run_cut_short({"killed_writing_the_notes_index", true, 2500},
                                        [&] { return restore_note_from_trash(paths_, note.id); }));
  // The file's move, the last step before the kill, is made by hand, to the
  // name the trash entry gives.
  const auto entries = load_trash_index(data());
  ASSERT_EQ(entries.size(), 1u);
  const std::string moved_to = entries[0].note.file_name;
  ASSERT_NE(moved_to, live.file_name) << "the new name is not in the trash entry";
  ASSERT_NE(moved_to, note.file_name) << "the new name is not in the trash entry";
  fs::rename(trash() / "files" / entries[0].trash_file_name, notes() / moved_to);

  auto restored = restore_note_from_trash(paths_, note.id);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_NE(restored->id, note.id);
  EXPECT_TRUE(moved_to.starts_with(restored->id)) << moved_to;
  EXPECT_EQ(restored->file_name, moved_to);
  auto text = get_note(paths_, restored->id);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(text->content, "old text");
  auto kept = get_note(paths_, note.id);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->content, "live text");
  EXPECT_EQ(read_text(data() / "images" / note.id / "p.png"), "png of A");
  EXPECT_EQ(index_on_disk().size(), 3u);
  EXPECT_TRUE(load_trash_index(data()).empty());
}

TEST_F(TrashTest, RestoreOfANoteAlreadyBackOnlyDropsTheStaleEntry) {
  NoteContent note = make_note("A", "text");
  ASSERT_TRUE(delete_note(paths_, note.id, bin()));
  auto e = load_trash_index(data())[0];
  fs::rename(trash() / "files" / e.trash_file_name, notes() / note.file_name);
  write_index({e.note});

  auto restored = restore_note_from_trash(paths_, note.id);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->id, note.id);
  EXPECT_EQ(index_on_disk().size(), 1u);
  EXPECT_TRUE(load_trash_index(data()).empty());
}

TEST_F(TrashTest, RestoreWithoutImagesFlagLeavesTrashedImagesAndMissingFileIsNoError) {
  NoteContent note = make_note("A", "text");
  ASSERT_TRUE(delete_note(paths_, note.id, bin()));
  write_text(trash() / "images" / note.id / "q.png", "q");
  fs::remove(trash() / "files" / (note.id + ".md"));

  auto restored = restore_note_from_trash(paths_, note.id);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_TRUE(fs::exists(trash() / "images" / note.id / "q.png"));
  EXPECT_FALSE(fs::exists(data() / "images" / note.id));
  EXPECT_EQ(index_on_disk().size(), 1u);
}

TEST_F(TrashTest, TrashNamesFromOutsideNeverReachAPathOutsideTheTrash) {
  write_text(data() / "victim.md", "must stay");
  write_text(data() / "images" / "keep.png", "must stay");
  std::vector<TrashEntry> entries;
  for (int i = 0; i < 9; ++i) {
    TrashEntry e;
    // The oldest entry, which the trim purges, names paths outside the trash.
    e.note = entry(i == 8 ? "../../images" : "t" + std::to_string(i), "", i == 1 ? "../../victim.md" : "t.md");
    e.trash_file_name = i == 8 ? "../../victim.md" : e.note.id + ".md";
    e.deleted_at = core::now_utc() - std::chrono::hours(i);
    entries.push_back(e);
  }
  ASSERT_TRUE(save_trash_index(data(), entries));
  ASSERT_EQ(prune_trash_at_startup(paths_).value_or(0), 1u);
  EXPECT_EQ(read_text(data() / "victim.md"), "must stay");
  EXPECT_EQ(read_text(data() / "images" / "keep.png"), "must stay");

  auto r = restore_note_from_trash(paths_, "t1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "unsafePath");
  EXPECT_EQ(read_text(data() / "victim.md"), "must stay");
}

TEST_F(TrashTest, ListSortsNewestFirstAndUnknownIdsAreNotFound) {
  EXPECT_TRUE(list_trash(paths_).empty());
  NoteContent a = make_note("A", "x");
  NoteContent b = make_note("B", "y");
  ASSERT_TRUE(delete_note(paths_, a.id, bin()));
  ASSERT_TRUE(delete_note(paths_, b.id, bin()));
  auto listed = list_trash(paths_);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].note.id, b.id);
  for (auto r : {delete_note(paths_, "nope", bin()), testing::status_of(restore_note_from_trash(paths_, "nope"))}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "noteNotFound");
  }
}

}  // namespace
}  // namespace zv::services
