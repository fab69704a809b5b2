/*
 * These tests cover the ways note text crosses the store's border: import from a picked file,
 * export to a path, and the one-time backup of a note's original text. They compare the returned
 * note or path with the bytes on disk, and check that a refused call leaves no stray file. The
 * backup tests also cut a write short, by an error and by ending the process, and then repeat the
 * call to show that the next try starts clean.
 */
#include <gtest/gtest.h>

#include "notes_test_support.h"
#include "services/notes/import.h"
#include "services/notes/ops.h"
#include "support/write_limit.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

using testing::NotesStoreTest;
using testing::read_text;
using testing::write_text;

using ImportTest = NotesStoreTest;

TEST_F(ImportTest, ImportsMarkdownAndTextFiles) {
  // A Markdown title comes from a heading, else from the file name, else from a fixed fallback.
  // "#Tag" has no space after the sign, so it is no heading and the title is "notes". A byte order
  // mark is ignored for the title but kept in the content. Text files become HTML: each non-blank
  // line is a paragraph, escaped, with trailing white space cut and leading spaces kept.
  struct Case {
    const char* file;
    std::string text;
    const char* title;
    std::string content;
    const char* format;
  } cases[] = {
      {"Plan.MD", "# 周报\nbody", "周报", "# 周报\nbody", "markdown"},
      {"notes.markdown", "#Tag\ntext", "notes", "#Tag\ntext", "markdown"},
      {"   .md", "no heading", "导入笔记", "no heading", "markdown"},
      {"bom.md", "\xEF\xBB\xBF  # Heading  \n", "Heading", "\xEF\xBB\xBF  # Heading  \n", "markdown"},
      {"list.txt", "a < b & c\n\n  second  \r\n", "list", "<p>a &lt; b &amp; c</p><p>  second</p>", "html"},
      {"blank.txt", " \n\t\n", "blank", "", "html"},
  };
  for (const auto& c : cases) {
    const fs::path file = root_ / "in" / c.file;
    write_text(file, c.text);
    auto note = import_note_file(paths_, file, "");
    ASSERT_TRUE(note) << c.file << ": " << note.error().message;
    EXPECT_EQ(note->title, c.title) << c.file;
    EXPECT_EQ(note->content, c.content) << c.file;
    EXPECT_EQ(note->format, c.format) << c.file;
    EXPECT_EQ(note->category, "") << c.file;
    // The file in the store must hold the converted content, not the bytes of the picked file,
    // which matters for the text cases.
    EXPECT_EQ(read_text(notes() / note->file_name), c.content) << c.file;
  }
}

TEST_F(ImportTest, RefusesOtherExtensionsBeforeOpening) {
  // None of these files exists, so getting unsupportedFile rather than io shows that the extension
  // is checked before the file is opened.
  for (const char* name : {"notes.html", "README", "missing.doc"}) {
    auto r = import_note_file(paths_, root_ / name, "");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().code, "unsupportedFile") << name;
    EXPECT_EQ(r.error().message, "只支持导入 .md / .txt 文件");
  }
  auto missing = import_note_file(paths_, root_ / "missing.md", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "io");
  // The last byte starts a multi-byte UTF-8 sequence that never continues, so the text is not
  // valid UTF-8 and is refused like an unreadable file.
  write_text(root_ / "latin1.md", "caf\xe9");
  EXPECT_EQ(import_note_file(paths_, root_ / "latin1.md", "").error().code, "io");
}

TEST_F(ImportTest, ExportWritesTheStoredTextAndCreatesFolders) {
  // The content is HTML although the target ends in .md; export writes it as stored, without
  // converting it.
  auto note = create_note(paths_, SaveNoteRequest{"A", "<p>x</p>", "", std::nullopt});
  ASSERT_TRUE(note);
  const fs::path out = root_ / "out" / "dir" / "n.md";
  ASSERT_TRUE(export_note_markdown(paths_, note->id, out));
  EXPECT_EQ(read_text(out), "<p>x</p>");
  auto unknown = export_note_markdown(paths_, "nope", root_ / "never.md");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, "noteNotFound");
  // The unknown id is refused before the target is created.
  EXPECT_FALSE(fs::exists(root_ / "never.md"));
}

TEST_F(ImportTest, BackupKeepsTheFirstTextAndRefusesNonPlainIds) {
  // Both calls succeed and return the same path, but the second leaves the file alone, so a caller
  // may ask for the backup repeatedly without losing the original.
  auto first = backup_note_original(paths_, "n1", "first");
  auto second = backup_note_original(paths_, "n1", "second");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(fs::path(*first), data() / "notes-backup" / "n1.md");
  EXPECT_EQ(read_text(*first), "first");
  // The id becomes a file name, so an empty id, dots, either kind of slash and a drive prefix are
  // refused. "../x", for example, would leave the backup folder.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "C:"}) {
    auto r = backup_note_original(paths_, bad, "x");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, "noteNotFound") << bad;
    EXPECT_EQ(r.error().details.at("noteId"), bad);
  }
  // The whole data folder is counted, not just the backup folder, so a file that a bad id had
  // placed one level up would be found too.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(data())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

// A full disk (the process's file size limit stands in for it) cuts the
// backup's write short: that is an error, and no shortened backup stays to be
// kept as "the first" by the next try, which writes the whole text once space
// is back.
TEST_F(ImportTest, ABackupThatDidNotFitIsAnErrorAndTheNextTryKeepsTheWholeText) {
  const std::string original(64 * 1024, 'o');
  {
    const test_support::WriteLimit full(4096);
    auto cut = backup_note_original(paths_, "n1", original);
    ASSERT_FALSE(cut) << "a backup that did not fit is no backup";
    EXPECT_EQ(cut.error().code, "io");
    // A default-made iterator is the end position, so equality means the backup folder exists but
    // is empty.
    EXPECT_EQ(fs::directory_iterator(data() / "notes-backup"), fs::directory_iterator())
        << "nothing half-written is left";
  }
  auto whole = backup_note_original(paths_, "n1", original);
  ASSERT_TRUE(whole) << whole.error().message;
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes instead of 64 KiB of text.
  EXPECT_TRUE(read_text(*whole) == original) << read_text(*whole).size() << " bytes kept of " << original.size();
  EXPECT_TRUE(backup_note_original(paths_, "n1", "later"));
  EXPECT_TRUE(read_text(*whole) == original) << "the first whole backup stays";
}

// A backup cut short by the process ending (a kill or a power cut mid-write)
// leaves nothing under the backup's name: the next try, on the next opening of
// the note, keeps the whole text and leaves no temporary file behind.
TEST_F(ImportTest, ABackupCutShortByTheProcessEndingIsWrittenWholeByTheNextTry) {
  const std::string original(256 * 1024, 'o');
  // The backup is 256 KiB and the process running it is ended once it writes past 64 KiB, so it
  // stops in the middle of the text.
  const int status =
      test_support::run_until_write_past(64 * 1024, [&] { (void)backup_note_original(paths_, "n1", original); });
  // Had the backup finished or failed in another way, the steps below would prove nothing about an
  // interrupted write.
  ASSERT_TRUE(test_support::killed_by_write_limit(status)) << "the backup ended before its write";
  auto whole = backup_note_original(paths_, "n1", original);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_TRUE(read_text(*whole) == original) << read_text(*whole).size() << " bytes kept of " << original.size();
  // Every name in the folder is collected, so a temporary file left by the ended process would
  // show up next to n1.md.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data() / "notes-backup")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"n1.md"});
}

}  // namespace
}  // namespace zv::services
