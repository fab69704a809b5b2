// A file picked for import that is a pipe or a device: refused at once and
// no note made; an export onto a pipe that nobody reads: refused at once.
// Both run on the main thread, where waiting for a pipe's other end, or
// reading a device without end, would stop every window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "services/notes/import.h"
#include "services/notes/ops.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

TEST(ImportPathKinds, APipeOrADeviceIsRefusedAtOnceAndMakesNoNote) {
  test_support::TempDir dir("importkind");
  const config::AppPaths paths{dir.path() / "config", dir.path() / "data"};
  const fs::path pipe = dir.path() / "pipe.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path device = dir.path() / "device.txt";
  fs::create_symlink("/dev/null", device);

  for (const fs::path& path : {pipe, device}) {
    const auto answered = test_support::unless_held_by_pipe(path, [&] { return import_note_file(paths, path, ""); });
    ASSERT_TRUE(answered.has_value()) << path.filename() << ": the import still waited after 20 s";
    const auto& result = *answered;
    ASSERT_FALSE(result.has_value()) << path.filename() << ": imported as " << result->id;
    EXPECT_EQ(result.error().code, "io");
    EXPECT_TRUE(result.error().message.ends_with("(os error 95)")) << result.error().message;
  }
  const fs::path notes = paths.data_dir / "notes";
  EXPECT_TRUE(!fs::exists(notes) || fs::is_empty(notes)) << "no note file is made";
}

TEST(ImportPathKinds, AnExportOntoAPipeWithNoReaderIsRefusedAtOnce) {
  test_support::TempDir dir("exportkind");
  const config::AppPaths paths{dir.path() / "config", dir.path() / "data"};
  auto note = create_note(paths, SaveNoteRequest{"A", "text", "", std::nullopt});
  ASSERT_TRUE(note);
  const fs::path pipe = dir.path() / "out.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto answered =
      test_support::unless_held_by_pipe(pipe, [&] { return export_note_markdown(paths, note->id, pipe); });
  ASSERT_TRUE(answered.has_value()) << "the export still waited for a reader after 20 s";
  ASSERT_FALSE(answered->has_value());
  EXPECT_EQ(answered->error().code, "io");
  EXPECT_TRUE(answered->error().message.ends_with("(os error 6)")) << answered->error().message;
}

}  // namespace
}  // namespace zv::services
