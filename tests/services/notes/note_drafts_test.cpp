// Drafts of unsaved note text, in a folder of the test's own.
#include "services/notes/note_drafts.h"

#include <gtest/gtest.h>

#include "core/time.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

TEST(NoteDrafts, EachDraftIsANewFileNamedForItsTimeAndTitle) {
  test_support::TempDir tmp;
  // Neither folder exists yet, so keeping the first draft has to create both levels.
  const fs::path folder = tmp.path() / "config" / "drafts";
  // One fixed time for all the drafts: the first two then agree in time, title and format, and
  // their names have to be told apart by something else.
  const core::Timestamp at = *core::parse_rfc3339("2026-03-04T05:06:07Z");
  struct Case {
    const char* title;
    const char* content;
    const char* format;
    const char* extension;
  } cases[] = {
      {"Plan", "<p>one</p>", "html", ".html"},
      {"Plan", "<p>two</p>", "html", ".html"},
      {"Notes / 2", "# three", "markdown", ".md"},
  };
  std::vector<fs::path> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    auto path = keep_note_draft(folder, c.title, c.content, c.format, at);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(path->parent_path(), folder);
    EXPECT_EQ(path->extension(), c.extension);
    EXPECT_EQ(test_support::read_text(*path), c.content);
    kept.push_back(*path);
  }
  EXPECT_NE(kept[0], kept[1]) << "a second draft of the same title replaced the first";
  // Read once more after the later drafts were kept, since a different name alone does not prove
  // that the first file kept its text.
  EXPECT_EQ(test_support::read_text(kept[0]), "<p>one</p>");
}

TEST(NoteDrafts, AFolderThatCannotBeMadeFailsWithAnIoError) {
  test_support::TempDir tmp;
  // A plain file in the place of a parent folder makes creating the folder fail whatever rights
  // the user running the test has.
  test_support::write_text(tmp.path() / "blocked", "a file");
  auto path = keep_note_draft(tmp.path() / "blocked" / "drafts", "t", "c", "html");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, "io");
}

}  // namespace
}  // namespace zv::services
