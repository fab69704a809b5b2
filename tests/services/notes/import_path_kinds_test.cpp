// A file picked for import that is a pipe or a device: refused at once and
// no note made. The import runs on the main thread, where waiting for a
// pipe's writer, or reading a device without end, would stop every window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "services/notes/import.h"
#include "support/temp_dir.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ImportPathKinds, APipeOrADeviceIsRefusedAtOnceAndMakesNoNote) {
  test_support::TempDir dir("importkind");
  const config::AppPaths paths{dir.path() / "config", dir.path() / "data"};
  const fs::path pipe = dir.path() / "pipe.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path device = dir.path() / "device.txt";
  fs::create_symlink("/dev/null", device);

  for (const fs::path& path : {pipe, device}) {
    std::promise<core::Result<NoteContent>> answer;
    auto answered = answer.get_future();
    std::thread importer([&] { answer.set_value(import_note_file(paths, path, "")); });
    const bool in_time = answered.wait_for(20s) == std::future_status::ready;
    if (!in_time) {
      // A reader waiting for the pipe's writer is let go by one that comes and leaves.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    importer.join();
    ASSERT_TRUE(in_time) << path.filename() << ": the import still waited after 20 s";
    const auto result = answered.get();
    ASSERT_FALSE(result.has_value()) << path.filename() << ": imported as " << result->id;
    EXPECT_EQ(result.error().code, "io");
    EXPECT_TRUE(result.error().message.ends_with("(os error 95)")) << result.error().message;
  }
  const fs::path notes = paths.data_dir / "notes";
  EXPECT_TRUE(!fs::exists(notes) || fs::is_empty(notes)) << "no note file is made";
}

}  // namespace
}  // namespace zv::services
