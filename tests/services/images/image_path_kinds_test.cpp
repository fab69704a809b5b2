// The picture readers that take a path the user picked (a picture inserted
// from a file, the account page's avatar), and the read of a note's stored
// picture (to edit or annotate it): a pipe or a device picked by mistake, or
// standing in a picture's place, is refused at once. They run on the main thread, where waiting for
// a pipe's writer, or reading a device without end, would stop every window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "services/images/image_store.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

using Reader = std::function<core::Result<std::string>(const std::string& path, const fs::path& root)>;

struct ReaderCase {
  const char* label;
  Reader read;
  // Whether a link that leads out of the pictures folder is followed (a path
  // the user chose) or refused as no picture of the store.
  bool follows_links_out = true;
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.label; }

core::Result<std::string> inserted_picture(const std::string& path, const fs::path& root) {
  const config::AppPaths paths{root / "config", root / "data"};
  return images_save_from_path("n1", path, [paths]() -> core::Result<config::AppPaths> { return paths; });
}

core::Result<std::string> avatar(const std::string& path, const fs::path&) { return read_file_as_data_url(path); }

// `path` (the pipe, or the link to a device) moved into the note's picture folder.
core::Result<std::string> stored_picture(const std::string& path, const fs::path& root) {
  const config::AppPaths paths{root / "config", root / "data"};
  const fs::path folder = paths.data_dir / "images" / "n1";
  fs::create_directories(folder);
  const std::string name = fs::path(path).filename().string();
  fs::rename(path, folder / name);
  return images_read("n1", "images/n1/" + name, [paths]() -> core::Result<config::AppPaths> { return paths; });
}

// The regular files below `folder`: the pictures stored.
int regular_files(const fs::path& folder) {
  int n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (fs::is_regular_file(it->symlink_status())) ++n;
  }
  return n;
}

class PicturePathKinds : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(PicturePathKinds, APipeOrADeviceIsRefusedAtOnce) {
  test_support::TempDir dir("imgkind");
  const ReaderCase& c = GetParam();
  const fs::path pipe = dir.path() / "picture.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path device = dir.path() / "device.png";
  fs::create_symlink("/dev/null", device);

  for (const fs::path& path : {pipe, device}) {
    const auto result = test_support::unless_held_by_pipe(path, [&] { return c.read(path.string(), dir.path()); });
    ASSERT_TRUE(result.has_value()) << path.filename() << ": the read still waited after 20 s";
    ASSERT_FALSE(result->has_value()) << path.filename() << ": read as " << result->value().substr(0, 40);
    if (path == device && !c.follows_links_out) {
      EXPECT_EQ(result->error().code, "imageReadInvalid");
      continue;
    }
    EXPECT_EQ(result->error().code, "io");
    EXPECT_TRUE(result->error().message.ends_with("(os error 95)")) << result->error().message;
  }
  EXPECT_EQ(regular_files(dir.path() / "data" / "images"), 0) << "nothing is stored";
}

INSTANTIATE_TEST_SUITE_P(Readers, PicturePathKinds,
                         ::testing::Values(ReaderCase{"InsertedPicture", &inserted_picture},
                                           ReaderCase{"Avatar", &avatar},
                                           ReaderCase{"StoredPicture", &stored_picture, false}),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.label; });

}  // namespace
}  // namespace zv::services
