#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/ids.h"
#include "services/images/image_store.h"
#include "services/notes/ops.h"
#include "support/temp_dir.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

struct ImageSaveFixture : ::testing::Test {
  test_support::TempDir tmp{"imgsave"};
  fs::path root = tmp.path();
  config::AppPaths paths{root / "config", root / "data"};
  std::string note_id;

  void SetUp() override {
    auto note = create_note(paths, SaveNoteRequest{"pictures", "text", "", std::nullopt});
    ASSERT_TRUE(note) << core::to_string(note.error());
    note_id = note->id;
  }
  PathsResolver resolver() const {
    return [p = paths]() -> core::Result<config::AppPaths> { return p; };
  }
  fs::path images() const { return paths.data_dir / "images"; }
  // Reads the picture a reference names.
  std::string stored(const std::string& reference) const {
    auto bytes = core::read_file(paths.data_dir / reference);
    EXPECT_TRUE(bytes) << reference;
    return bytes ? *bytes : std::string();
  }
};

struct ExtCase {
  const char* ext;
  const char* stored_ext;  // nullptr: refused, the message naming `message_ext`
  const char* message_ext;
};

class ImageSaveExtensions : public ImageSaveFixture, public ::testing::WithParamInterface<ExtCase> {};

TEST_P(ImageSaveExtensions, AreLowerCasedAndChecked) {
  const ExtCase& c = GetParam();
  auto r = save_note_image(paths, note_id, "bytes", c.ext);
  if (c.stored_ext) {
    ASSERT_TRUE(r) << c.ext << ": " << core::to_string(r.error());
    const std::string prefix = "images/" + note_id + "/";
    ASSERT_TRUE(r->starts_with(prefix)) << *r;
    const std::string name = r->substr(prefix.size());
    EXPECT_TRUE(core::is_uuid_text(name.substr(0, 36))) << name;
    EXPECT_EQ(name.substr(36), std::string(".") + c.stored_ext);
    EXPECT_EQ(stored(*r), "bytes");
  } else {
    ASSERT_FALSE(r) << c.ext;
    EXPECT_EQ(r.error(),
              core::new_app_error("unsupportedImageFormat", std::string("不支持的图片格式: ") + c.message_ext));
    EXPECT_FALSE(fs::exists(images() / note_id)) << "nothing is written for a refused type";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageSaveExtensions,
                         ::testing::Values(ExtCase{"PNG", "png", nullptr}, ExtCase{"jpg", "jpg", nullptr},
                                           ExtCase{"JpEg", "jpeg", nullptr}, ExtCase{"gif", "gif", nullptr},
                                           ExtCase{"webp", "webp", nullptr}, ExtCase{"bmp", "bmp", nullptr},
                                           ExtCase{"SVG", "svg", nullptr}, ExtCase{".png", nullptr, ".png"},
                                           ExtCase{"tiff", nullptr, "tiff"}, ExtCase{"", nullptr, ""},
                                           ExtCase{" png", nullptr, " png"}, ExtCase{"heic", nullptr, "heic"}));

TEST_F(ImageSaveFixture, UnknownNotesAndUnsafeIdsWriteNothing) {
  for (const char* id : {"no-such-note", "..", ".", "", "../escape", "a/b", "a\\b"}) {
    auto r = save_note_image(paths, id, "x", "png");
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().code, "noteNotFound") << id;
    EXPECT_EQ(r.error().details.at("noteId"), id);
  }
  EXPECT_FALSE(fs::exists(images()));
  EXPECT_FALSE(fs::exists(root / "escape"));
}

// A note's picture folder replaced by a link out of images/ is none of the
// store's: the picture would be written outside the data directory, where it
// is never read back or shown. A link that stays inside images/, and images/
// reached through a link, are written through as before.
TEST_F(ImageSaveFixture, APictureFolderLinkedOutOfThePicturesTakesNoPicture) {
  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  fs::create_directories(images());
  fs::create_directory_symlink(outside, images() / note_id);
  auto r = save_note_image(paths, note_id, "bytes", "png");
  ASSERT_FALSE(r) << *r;
  EXPECT_EQ(r.error().code, "imageReadInvalid");
  EXPECT_TRUE(fs::is_empty(outside)) << "a picture was written outside the data directory";

  fs::remove(images() / note_id);
  fs::create_directories(images() / "elsewhere");
  fs::create_directory_symlink(images() / "elsewhere", images() / note_id);
  auto inside = save_note_image(paths, note_id, "in", "png");
  ASSERT_TRUE(inside) << core::to_string(inside.error());
  EXPECT_EQ(stored(*inside), "in");

  fs::remove(images() / note_id);
  fs::rename(images(), root / "pictures");
  fs::create_directory_symlink(root / "pictures", images());
  auto linked = save_note_image(paths, note_id, "linked", "png");
  ASSERT_TRUE(linked) << core::to_string(linked.error());
  EXPECT_EQ(stored(*linked), "linked");
}

TEST_F(ImageSaveFixture, EveryPictureGetsItsOwnFileAndEmptyBytesAreAFile) {
  auto first = save_note_image(paths, note_id, "", "png");
  auto second = save_note_image(paths, note_id, "", "png");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(stored(*first), "");
  EXPECT_TRUE(fs::is_regular_file(paths.data_dir / *second));
}

// A picture's save killed before its rename leaves the temporary file of a
// name that no later save writes again: the next save into the note's folder
// takes it away, and leaves whole pictures and a live writer's file alone.
TEST_F(ImageSaveFixture, TheNextSaveTakesAwayThePartAKilledSaveLeft) {
  auto kept = save_note_image(paths, note_id, "whole", "png");
  ASSERT_TRUE(kept);
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const fs::path folder = images() / note_id;
  const fs::path stale = folder / fmt::format("{}.png.{}.0.tmp", core::new_uuid_v4(), dead);
  const fs::path live = folder / fmt::format("{}.png.{}.0.tmp", core::new_uuid_v4(), ::getppid());
  std::ofstream(stale) << "half";
  std::ofstream(live) << "half";

  auto next = save_note_image(paths, note_id, "next", "png");
  ASSERT_TRUE(next);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_EQ(stored(*kept), "whole");
  EXPECT_EQ(stored(*next), "next");
}

TEST_F(ImageSaveFixture, BothPayloadFormsStoreTheBytes) {
  const std::variant<json::Value, std::string> raw = std::string("\x89PNG\r\n");
  auto from_raw = images_save(raw, {{"x-note-id", note_id}, {"x-image-ext", "PNG"}}, resolver());
  ASSERT_TRUE(from_raw) << core::to_string(from_raw.error());
  EXPECT_TRUE(from_raw->ends_with(".png"));
  EXPECT_EQ(stored(*from_raw), "\x89PNG\r\n");

  auto doc = json::parse_document(R"({"noteId":")" + note_id + R"(","ext":"gif","dataBase64":"R0lG"})");
  ASSERT_TRUE(doc);
  auto from_json = images_save(std::variant<json::Value, std::string>(*doc), {}, resolver());
  ASSERT_TRUE(from_json) << core::to_string(from_json.error());
  EXPECT_EQ(stored(*from_json), "GIF");

  const PathsResolver unresolvable = []() -> core::Result<config::AppPaths> {
    return std::unexpected(core::new_app_error("path", "no data"));
  };
  EXPECT_EQ(images_save(raw, {}, unresolvable).error().message, "missing x-note-id header")
      << "the payload is decoded before the directories are resolved";
  EXPECT_EQ(images_save(raw, {{"x-note-id", note_id}, {"x-image-ext", "png"}}, unresolvable).error().message,
            "no data");
}

TEST_F(ImageSaveFixture, SaveFromPathTakesTheFileAndItsExtension) {
  const fs::path photo = root / "in" / "photo";
  const fs::path jpeg = root / "in" / "photo.JPEG";
  fs::create_directories(photo.parent_path());
  std::ofstream(photo, std::ios::binary) << "P";
  std::ofstream(jpeg, std::ios::binary) << "J";
  auto plain = images_save_from_path(note_id, photo.string(), resolver());
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->ends_with(".png"));
  EXPECT_EQ(stored(*plain), "P");
  auto upper = images_save_from_path(note_id, jpeg.string(), resolver());
  ASSERT_TRUE(upper);
  EXPECT_TRUE(upper->ends_with(".jpeg"));
  EXPECT_EQ(images_save_from_path(note_id, (root / "in" / "missing.png").string(), resolver()).error().code, "io");
  EXPECT_EQ(images_save_from_path("unknown", jpeg.string(), resolver()).error().code, "noteNotFound");
}

}  // namespace
}  // namespace zv::services
