/*
 * Exercises the image store against real files: base64 decoding, the two forms of the save
 * payload, reading a note's picture, copying a background image, and building data URLs. Functions
 * that take a PathsResolver get their directories from a TempData, or from a resolver that fails,
 * so a test can tell whether the arguments or the directories were looked at first. The pure
 * functions run through parameter tables in which a null pointer in the result column means the
 * input must be refused. The background tests share a fixture whose `previous` string plays the
 * stored setting: a test sets it before a copy, and the copy reads it through the fixture's reader
 * to find the picture it replaces.
 */
#include "services/images/image_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/atomic_file.h"
#include "core/ids.h"
#include "support/file_text.h"
#include "support/kills.h"
#include "support/private_tmpfs.h"
#include "support/temp_dir.h"
#include "support/write_limit.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order written, so `tmp` must stay first: `root` is taken from it
// and `paths` from `root`. Only the data directory is created here; the config directory is just a
// name.
struct TempData {
  test_support::TempDir tmp{"images"};
  fs::path root = tmp.path();
  config::AppPaths paths{root / "config", root / "data"};
  TempData() { fs::create_directories(paths.data_dir); }
  // The paths are captured by value, so the resolver does not depend on the TempData staying alive
  // and does not see later changes to `paths`.
  PathsResolver resolver() const {
    return [p = paths]() -> core::Result<config::AppPaths> { return p; };
  }
  // `relative` counts from the temporary root, not from the data directory, so a file meant for
  // the store needs the prefix "data/". Callers pass folders that do not exist yet and rely on
  // write_text to make them.
  fs::path put(const fs::path& relative, std::string_view bytes) const {
    const fs::path p = root / relative;
    test_support::write_text(p, bytes);
    return p;
  }
};

// The message "no data" is the mark the tests look for: seeing it in a result shows that the
// resolver was really called and that its error came through unchanged.
PathsResolver failing_resolver() {
  return []() -> core::Result<config::AppPaths> { return std::unexpected(core::new_app_error("path", "no data")); };
}

// ---- base64 ----

struct Base64Case {
  // Both columns are C strings, so a case whose decoded bytes include a zero byte would be cut
  // short in the comparison.
  const char* text;
  const char* decoded;  // nullptr: refused
};

class Base64Decoding : public ::testing::TestWithParam<Base64Case> {};

// An accepted text must also come back from the encoder unchanged. That holds only if each byte
// string has a single accepted spelling, which is why the decoder has to refuse the non-canonical
// ones.
TEST_P(Base64Decoding, IsStrictAndCanonical) {
  const Base64Case& c = GetParam();
  auto r = base64_decode(c.text);
  if (c.decoded) {
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.decoded);
    EXPECT_EQ(base64_encode(*r), c.text) << "encoding gives the same text back";
  } else {
    EXPECT_FALSE(r) << c.text;
  }
}

// The non-canonical cases differ from good ones in bits that decoding throws away. In "Zg==" the
// symbol g is 32, 100000, whose last four bits are unused and zero; in "Zh==" h is 33, 100001,
// which leaves a 1 there. Likewise "Zm8=" ends in 60, 111100, with two unused zero bits, while
// "Zm9=" ends in 61, 111101.
INSTANTIATE_TEST_SUITE_P(Cases, Base64Decoding,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"Zg==", "f"}, Base64Case{"Zm8=", "fo"},
                                           Base64Case{"Zm9v", "foo"}, Base64Case{"Zm9vYmFy", "foobar"},
                                           Base64Case{"+/+/", "\xfb\xff\xbf"},
                                           Base64Case{"Zm8", nullptr},       // padding missing
                                           Base64Case{"Zg=", nullptr},       // padding cut short
                                           Base64Case{"Zh==", nullptr},      // non-canonical last symbol
                                           Base64Case{"Zm9=", nullptr},      // non-canonical last symbol
                                           Base64Case{"Zm 9", nullptr},      // white space
                                           Base64Case{"Zm-_", nullptr},      // URL alphabet
                                           Base64Case{"Zg==Zg==", nullptr},  // padding inside
                                           Base64Case{"=Zg=", nullptr},
                                           Base64Case{"data:image/png;base64,Zg==", nullptr}));

// ---- images_save payloads ----

TEST(ImageSavePayload, RawFormReadsTheTwoHeadersInOrder) {
  // The variant's alternative picks the form: a string is the raw body with its fields in headers,
  // a json::Value carries the fields itself.
  const std::variant<json::Value, std::string> raw = std::string("\x89PNG");
  auto ok = decode_image_save_payload(raw, {{"x-note-id", "n1"}, {"x-image-ext", "PNG"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->note_id, "n1");
  EXPECT_EQ(ok->ext, "PNG");
  EXPECT_EQ(ok->bytes(), "\x89PNG");
  // Comparing addresses, not contents, pins down that bytes() points into `raw` here. The payload
  // variant therefore has to outlive the decoded result in the raw form.
  EXPECT_EQ(ok->bytes().data(), std::get<std::string>(raw).data());  // read where it lies, not copied
  // With both headers absent the note id is the one reported, which fixes the order of the checks.
  EXPECT_EQ(decode_image_save_payload(raw, {}).error().message, "missing x-note-id header");
  EXPECT_EQ(decode_image_save_payload(raw, {{"x-note-id", "n1"}}).error().message, "missing x-image-ext header");
  // The header is present but holds bytes above 0x7E, and it gets the same error as an absent one.
  EXPECT_EQ(decode_image_save_payload(raw, {{"x-note-id", "n\xC3\xA9"}, {"x-image-ext", "png"}}).error().message,
            "missing x-note-id header");
}

struct JsonPayloadCase {
  const char* label;
  const char* payload;
  const char* message;  // nullptr: decodes
};

// Checks the JSON form with an empty header map, so each value can only come from the document.
class ImageSaveJsonPayload : public ::testing::TestWithParam<JsonPayloadCase> {};

TEST_P(ImageSaveJsonPayload, ReadsNoteIdExtAndDataInOrder) {
  const JsonPayloadCase& c = GetParam();
  auto doc = json::parse_document(c.payload);
  ASSERT_TRUE(doc);
  // The variant is a temporary that is gone after this statement, yet the result is read below. In
  // the JSON form the decoded bytes must therefore belong to the result, unlike the raw form,
  // which points into its input.
  auto r = decode_image_save_payload(std::variant<json::Value, std::string>(*doc), {});
  if (!c.message) {
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->note_id, "n");
    EXPECT_EQ(r->ext, "gif");
    EXPECT_EQ(r->bytes(), "foo");
    return;
  }
  ASSERT_FALSE(r) << c.label;
  EXPECT_EQ(r.error().code, "invalidPayload");
  EXPECT_TRUE(r.error().details.empty());
  // Only the start is compared because the base64 error goes on with the decoder's own reason
  // after the prefix.
  EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
}

// The row without noteId and ext fixes the order: both are missing and noteId is named. A document
// that is not an object, such as the array, counts as one whose first field is missing and has no
// error of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSaveJsonPayload,
    ::testing::Values(
        JsonPayloadCase{"complete", R"({"noteId":"n","ext":"gif","dataBase64":"Zm9v"})", nullptr},
        JsonPayloadCase{"noteId number", R"({"noteId":1,"ext":"gif","dataBase64":"Zm9v"})", "missing noteId field"},
        JsonPayloadCase{"no ext", R"({"noteId":"n","dataBase64":"Zm9v"})", "missing ext field"},
        JsonPayloadCase{"data as number", R"({"noteId":"n","ext":"gif","dataBase64":5})", "missing dataBase64 field"},
        JsonPayloadCase{"noteId checked before ext", R"({"dataBase64":"Zm9v"})", "missing noteId field"},
        JsonPayloadCase{"padding missing", R"({"noteId":"n","ext":"gif","dataBase64":"Zm8"})",
                        "invalid base64 image payload: "},
        JsonPayloadCase{"array payload", R"(["n","gif","Zm9v"])", "missing noteId field"}));

// ---- images_read ----

struct ReadPathCase {
  const char* note_id;
  const char* relative_path;
  const char* file_name;  // nullptr: imageReadInvalid
};

// The folder comes from the note id alone; of the relative path just the last component is used.
// For note "def", "images/abc/x.png" gives "x.png", and the "abc" in it has no effect.
class ImageReadPaths : public ::testing::TestWithParam<ReadPathCase> {};

TEST_P(ImageReadPaths, OnlyNameAFileDirectlyInTheNoteFolder) {
  const ReadPathCase& c = GetParam();
  auto r = check_image_read_request(c.note_id, c.relative_path);
  if (c.file_name) {
    ASSERT_TRUE(r) << c.note_id << " " << c.relative_path;
    EXPECT_EQ(*r, c.file_name);
  } else {
    ASSERT_FALSE(r) << c.note_id << " " << c.relative_path;
    EXPECT_EQ(r.error(), core::new_app_error("imageReadInvalid", "图片路径不正确"));
  }
}

// A backslash separates components as a slash does, so "..\secret" comes down to "secret" and is
// accepted. A final component that is empty or contains ".." anywhere is refused, even a harmless
// looking "a..b.png". The note id gets no such trimming: one that is empty, is ".", or contains a
// separator or ".." is refused outright.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageReadPaths,
    ::testing::Values(ReadPathCase{"def", "images/abc/x.png", "x.png"}, ReadPathCase{"def", "x.png", "x.png"},
                      ReadPathCase{"def", "..\\secret", "secret"}, ReadPathCase{"def", "images\\abc\\y.gif", "y.gif"},
                      ReadPathCase{"def", "images/abc/", nullptr}, ReadPathCase{"def", "a..b.png", nullptr},
                      ReadPathCase{"def", "..", nullptr}, ReadPathCase{"", "x.png", nullptr},
                      ReadPathCase{".", "x.png", nullptr}, ReadPathCase{"..", "x.png", nullptr},
                      ReadPathCase{"a/b", "x.png", nullptr}, ReadPathCase{"a\\b", "x.png", nullptr},
                      ReadPathCase{"a..b", "x.png", nullptr}));

// Two notes hold a file of the same name with different bytes, so the result shows which folder
// was read: asking for note "def" with a path through "abc" must give "DEF".
TEST(ImagesRead, ReadsTheNamedFileOfTheNoteFolderOnly) {
  TempData data;
  data.put("data/images/def/x.png", "DEF");
  data.put("data/images/abc/x.png", "ABC");
  data.put("data/images/def/empty.png", "");
  EXPECT_EQ(images_read("def", "images/abc/x.png", data.resolver()), std::string("DEF"));
  // An empty file is a successful read of no bytes, distinct from the missing file below, which is
  // an error.
  EXPECT_EQ(images_read("def", "empty.png", data.resolver()), std::string());
  EXPECT_EQ(images_read("def", "missing.png", data.resolver()).error().code, "io");
  EXPECT_EQ(images_read("..", "x.png", failing_resolver()).error().code, "imageReadInvalid")
      << "the path is checked before the directories are resolved";
  EXPECT_EQ(images_read("def", "x.png", failing_resolver()).error().message, "no data");
}

// A picture, or a note's picture folder, replaced by a link to a place
// outside images/ is not read: the page would show what the picture scheme
// refuses to serve. Links that stay inside images/, and a data directory
// reached through a link, are read as before.
TEST(ImagesRead, ALinkLeadingOutOfThePicturesIsRefused) {
  TempData data;
  data.put("outside/secret.png", "SECRET");
  data.put("data/images/abc/x.png", "ABC");
  fs::create_directories(data.paths.data_dir / "images" / "def");
  fs::create_symlink(data.root / "outside" / "secret.png", data.paths.data_dir / "images" / "def" / "out.png");
  fs::create_symlink(data.root / "outside", data.paths.data_dir / "images" / "folder");
  // This link starts and ends inside images/, though in different note folders. It keeps the rule
  // from turning into a refusal of links as such: what counts is where the link ends.
  fs::create_symlink(data.paths.data_dir / "images" / "abc" / "x.png",
                     data.paths.data_dir / "images" / "def" / "in.png");
  struct Case {
    const char* note_id;
    const char* file;
    const char* bytes;  // nullptr: refused
  } cases[] = {
      {"def", "out.png", nullptr},
      {"folder", "secret.png", nullptr},
      {"def", "in.png", "ABC"},
      {"abc", "x.png", "ABC"},
  };
  for (const auto& c : cases) {
    auto r = images_read(c.note_id, c.file, data.resolver());
    if (c.bytes) {
      EXPECT_EQ(r, std::string(c.bytes)) << c.note_id << "/" << c.file;
    } else {
      ASSERT_FALSE(r) << c.note_id << "/" << c.file << " gave " << *r;
      // The files behind the refused links exist and can be read, so the code has to be that of a
      // bad path and not "io".
      EXPECT_EQ(r.error().code, "imageReadInvalid");
    }
  }
  // Here the data directory's own path contains a link. Containment has to be judged with both the
  // picture and images/ resolved; resolving just the picture would place it outside the unresolved
  // folder and refuse every read.
  fs::create_symlink(data.paths.data_dir, data.root / "linked-data");
  const PathsResolver linked = [&]() -> core::Result<config::AppPaths> {
    return config::AppPaths{data.paths.config_dir, data.root / "linked-data"};
  };
  EXPECT_EQ(images_read("abc", "x.png", linked), std::string("ABC"));
  EXPECT_FALSE(images_read("def", "out.png", linked));
}

TEST(ImagesBaseDir, IsTheDataDirectoryAsResolved) {
  TempData data;
  EXPECT_EQ(images_get_base_dir(data.resolver()), data.paths.data_dir.string());
  EXPECT_EQ(images_get_base_dir(failing_resolver()).error().message, "no data");
  // The byte 0xFF cannot occur in UTF-8. Such a directory is an error, so the caller does not get
  // a path whose text was altered.
  const PathsResolver not_utf8 = [] { return core::Result<config::AppPaths>(config::AppPaths{"/c", "/tmp/\xff"}); };
  EXPECT_EQ(images_get_base_dir(not_utf8).error(), core::new_app_error("path", "invalid data dir path"));
}

struct ExtensionCase {
  const char* file;
  const char* ext;
};

// A dot counts only inside the last component and not as its first character, so "/x.d/photo" and
// "/x/.hidden" fall back to "png". A trailing dot is different: "/x/name." has an extension, and
// it is empty. Text that is not UTF-8 falls back as well, and the letter case is kept.
class SaveFromPathExtensions : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(SaveFromPathExtensions, TakeTheTextAfterTheLastDot) {
  EXPECT_EQ(image_extension_from_path(GetParam().file), GetParam().ext) << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFromPathExtensions,
                         ::testing::Values(ExtensionCase{"/x/photo", "png"}, ExtensionCase{"/x/photo.JPEG", "JPEG"},
                                           ExtensionCase{"/x/.hidden", "png"}, ExtensionCase{"/x/a.b.gif", "gif"},
                                           ExtensionCase{"/x/name.", ""}, ExtensionCase{"/x/a.\xff", "png"},
                                           ExtensionCase{"/x.d/photo", "png"}));

// ---- Backgrounds ----

struct BackgroundFixture : ::testing::Test {
  TempData data;
  // Stands for the background path in the settings. It is empty at the start of each test, which a
  // copy takes as having nothing to replace.
  std::string previous;
  // Captures `this`, so the value is looked up when the copy calls the reader; assigning
  // `previous` beforehand is enough. The reader must not outlive the fixture.
  BackgroundPathReader reader() {
    return [this](const config::AppPaths&) -> core::Result<std::string> { return previous; };
  }
  fs::path backgrounds() const { return data.paths.data_dir / "backgrounds"; }
  // Counts regular files directly in the folder whatever their names, so a leftover part of a copy
  // is counted too; the tests that expect no remains depend on this. Throws if the folder does not
  // exist.
  std::size_t background_count() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(backgrounds())) n += e.is_regular_file();
    return n;
  }
};

TEST_F(BackgroundFixture, CopiesUnderANewNameKeepingTheExtensionCase) {
  const fs::path source = data.put("pictures/bg.WEBP", "webp-bytes");
  // The blanks and the newline around the path must be trimmed, or the source would not be found.
  auto r = copy_background_image("  " + source.string() + "\n", data.resolver(), reader());
  ASSERT_TRUE(r) << core::to_string(r.error());
  const fs::path copy(*r);
  EXPECT_EQ(copy.parent_path(), backgrounds());
  const std::string name = copy.filename().string();
  EXPECT_TRUE(name.starts_with("bg-") && name.ends_with(".WEBP")) << name;
  // The name is "bg-", a UUID of 36 characters, then the extension, so the UUID starts at offset
  // 3.
  EXPECT_TRUE(core::is_uuid_text(name.substr(3, 36))) << name;
  EXPECT_EQ(core::read_file(copy), std::string("webp-bytes"));
  EXPECT_TRUE(fs::exists(source));

  const fs::path plain = data.put("pictures/noext", "n");
  auto no_ext = copy_background_image(plain.string(), data.resolver(), reader());
  ASSERT_TRUE(no_ext);
  EXPECT_TRUE(no_ext->ends_with(".png"));
}

TEST_F(BackgroundFixture, RemovesThePreviousBackgroundOnlyAfterTheCopy) {
  const fs::path first_source = data.put("pictures/one.png", "1");
  auto first = copy_background_image(first_source.string(), data.resolver(), reader());
  ASSERT_TRUE(first);
  // Does what saving the settings would do between two copies; without it the second copy would
  // not know of the first and both files would stay.
  previous = *first;
  auto second = copy_background_image(data.put("pictures/two.jpg", "2").string(), data.resolver(), reader());
  ASSERT_TRUE(second);
  EXPECT_FALSE(fs::exists(*first));
  EXPECT_EQ(background_count(), 1u);

  // The second background is now the current one, so a copy that deleted before checking its
  // source would lose it.
  previous = *second;
  auto failed = copy_background_image((data.root / "missing.png").string(), data.resolver(), reader());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), core::new_app_error("invalidSource", "background image source not found"));
  EXPECT_TRUE(fs::exists(*second)) << "a failed copy keeps the current background";
  EXPECT_EQ(copy_background_image(data.root.string(), data.resolver(), reader()).error().code, "invalidSource")
      << "a folder is no source";
}

// The previous path comes from settings and could name any file, so deletion needs all of these to
// hold: the file lies directly in backgrounds/, its name has the shape of a copy, and it is not a
// link. Each victim breaks at least one of them.
TEST_F(BackgroundFixture, RefusesToDeleteAnythingButAPreviousCopyInBackgrounds) {
  const std::string uuid = core::new_uuid_v4();
  struct Victim {
    const char* label;
    fs::path path;
  };
  const fs::path metadata = data.put("data/metadata.json", "{}");
  const fs::path outside = data.put("elsewhere/bg-" + uuid + ".png", "o");
  const fs::path other_name = data.put("data/backgrounds/mine.png", "m");
  const fs::path nested = data.put("data/backgrounds/sub/bg-" + uuid + ".png", "s");
  // The link's name and folder are those of a genuine copy, so being a link is the one thing that
  // sets it apart. The folder already exists thanks to the put() calls above.
  const fs::path link = backgrounds() / ("bg-" + core::new_uuid_v4() + ".png");
  fs::create_symlink(metadata, link);
  const Victim victims[] = {
      {"metadata through a climb", backgrounds() / ".." / "metadata.json"},
      {"same name outside", outside},
      {"other name inside", other_name},
      {"deeper folder", nested},
      {"link into the data directory", link},
  };
  for (const Victim& v : victims) {
    previous = v.path.string();
    // A previous path that may not be deleted does not fail the copy: the new background is still
    // made and the old path is left alone.
    auto r = copy_background_image(data.put("pictures/p.png", "p").string(), data.resolver(), reader());
    ASSERT_TRUE(r) << v.label;
    // fs::exists follows links, so for the last victim this needs both the link and the metadata
    // it points to.
    EXPECT_TRUE(fs::exists(v.path)) << v.label;
  }
  EXPECT_TRUE(fs::exists(metadata));
}

// A picture that does not fit on the disk (the process's file size limit
// stands in for a full one) is an error that keeps the current background and
// leaves no cut-off copy taking up the space; the next try, with space back,
// copies it whole.
TEST_F(BackgroundFixture, APictureThatDoesNotFitKeepsTheCurrentOneAndLeavesNoPart) {
  auto first = copy_background_image(data.put("pictures/one.png", "1").string(), data.resolver(), reader());
  ASSERT_TRUE(first);
  previous = *first;
  const std::string big(256 * 1024, 'p');
  // Written before the limit starts, since the limit applies to the whole process and would stop
  // this 256 KiB file at 64 KiB too.
  const fs::path source = data.put("pictures/big.png", big);
  {
    // Lasts until the end of the block, so the later copy of the same source runs without it.
    const test_support::WriteLimit full(64 * 1024);
    auto cut = copy_background_image(source.string(), data.resolver(), reader());
    ASSERT_FALSE(cut) << "a picture that did not fit is no background";
    EXPECT_EQ(cut.error().code, "io");
  }
  EXPECT_TRUE(fs::exists(*first)) << "the current background stays";
  EXPECT_EQ(background_count(), 1u) << "no cut-off copy is left";
  auto whole = copy_background_image(source.string(), data.resolver(), reader());
  ASSERT_TRUE(whole) << core::to_string(whole.error());
  EXPECT_TRUE(core::read_file(*whole) == big);
}

TEST_F(BackgroundFixture, APictureOnAFullDiskSaysTheDiskIsFull) {
  const std::string big(256 * 1024, 'p');
  const fs::path source = data.put("pictures/big.png", big);
  // Only backgrounds/ is on the small file system; the source stays on the ordinary disk, where
  // its 256 KiB fit. The copy then runs out after at most 64 KiB.
  const test_support::PrivateTmpfs small(backgrounds(), 64 * 1024);
  if (!small.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << small.why_not();
  auto cut = copy_background_image(source.string(), data.resolver(), reader());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().code, "io");
  // 28 is ENOSPC on Linux, "no space left on device". The system's error number has to reach the
  // message, since the code "io" alone does not tell a full disk from other failures.
  EXPECT_TRUE(cut.error().message.ends_with("(os error 28)")) << cut.error().message;
  EXPECT_EQ(background_count(), 0u) << "no cut-off copy is left";
  EXPECT_EQ(core::read_file(source), big) << "the source is untouched";
}

// A copy ended by the process being killed leaves no cut-off picture under a
// background's name; the part it left goes with the next copy.
TEST_F(BackgroundFixture, ACopyCutShortByAKillLeavesNoPictureAndItsPartGoesNext) {
  // Holds the source and its copy together: at the largest size tried that is 128 + 128 = 256 MiB,
  // below the 400 MiB given.
  const test_support::PrivateTmpfs ram(data.paths.data_dir, 400u << 20);
  if (!ram.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << ram.why_not();
  const fs::path source = data.paths.data_dir / "big.png";
  // Has to come after the mount, which hides whatever the data directory held before.
  fs::create_directories(backgrounds());
  bool cut = false;
  // Whether the kill lands in time depends on the machine's speed, so the size doubles from 16 to
  // 32, 64 and 128 MiB until a copy is long enough to be caught.
  for (std::size_t size = 16u << 20; !cut && size <= (128u << 20); size *= 2) {
    test_support::write_text(source, std::string(size, 'p'));
    // Ended as soon as the copy has begun.
    cut = test_support::killed_once_a_file_grows(
        backgrounds(), [&] { return copy_background_image(source.string(), data.resolver(), reader()).has_value(); });
    if (!cut) {
      // The copy finished, so its file is cleared away; otherwise it would pass for a cut-off
      // picture in the check below and use up space for the next size.
      fs::remove_all(backgrounds());
      fs::create_directories(backgrounds());
    }
  }
  // Without a cut there is no remainder to check, so the test is skipped and does not count as
  // passed.
  if (!cut) GTEST_SKIP() << "every copy ended before it could be cut short";
  for (const auto& e : fs::directory_iterator(backgrounds())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("bg-") && e.path().extension() == ".png")
        << "a cut-off copy passes for a background: " << e.path();
  }
  auto whole = copy_background_image(data.put("pictures/small.png", "s").string(), data.resolver(), reader());
  ASSERT_TRUE(whole) << core::to_string(whole.error());
  // One file means the new picture alone: the part is a regular file and would have made it two.
  EXPECT_EQ(background_count(), 1u) << "the killed copy's part is still there";
  EXPECT_EQ(core::read_file(*whole), std::string("s"));
}

TEST_F(BackgroundFixture, TheSourceItselfIsNeverRemoved) {
  auto first = copy_background_image(data.put("pictures/one.png", "1").string(), data.resolver(), reader());
  ASSERT_TRUE(first);
  previous = *first;
  // The source is also the previous background, which by its name and place would qualify for
  // deletion. Being the source protects it, so the old and the new file both remain.
  auto again = copy_background_image(*first, data.resolver(), reader());
  ASSERT_TRUE(again);
  EXPECT_TRUE(fs::exists(*first));
  EXPECT_EQ(background_count(), 2u);
}

TEST_F(BackgroundFixture, PassesOnTheErrorsOfResolvingAndOfTheSettings) {
  const std::string source = data.put("pictures/one.png", "1").string();
  EXPECT_EQ(copy_background_image(source, failing_resolver(), reader()).error().message, "no data");
  // The reader fails after the directories were resolved, so this error can only come from reading
  // the settings.
  const BackgroundPathReader broken = [](const config::AppPaths&) -> core::Result<std::string> {
    return std::unexpected(core::new_app_error("json", "bad settings"));
  };
  EXPECT_EQ(copy_background_image(source, data.resolver(), broken).error().message, "bad settings");
  // Counting needs the folder to exist, so this also relies on the failed call having created
  // backgrounds/ before it read the settings.
  EXPECT_EQ(background_count(), 0u) << "nothing is copied when the settings cannot be read";
}

// ---- Data URLs and extensions ----

struct DataUrlCase {
  const char* name;
  const char* bytes;
  const char* url;
};

// The type is chosen from the extension without regard to case, and the bytes are not inspected:
// "foo" in a .HEIF file is image/heif. An unknown or absent extension gives
// application/octet-stream.
class DataUrls : public ::testing::TestWithParam<DataUrlCase> {};

TEST_P(DataUrls, CarryTheTypeOfTheExtensionAndTheBytes) {
  TempData data;
  const fs::path f = data.put(GetParam().name, GetParam().bytes);
  EXPECT_EQ(read_file_as_data_url(f.string()), std::string(GetParam().url));
}

// An empty file still gives a valid URL that ends right after the comma. For "<", 0x3C or
// 00111100, the bits split into 001111 and 000000, symbols 15 and 0, hence "PA==".
INSTANTIATE_TEST_SUITE_P(Cases, DataUrls,
                         ::testing::Values(DataUrlCase{"a.HEIF", "foo", "data:image/heif;base64,Zm9v"},
                                           DataUrlCase{"a.txt", "fo", "data:application/octet-stream;base64,Zm8="},
                                           DataUrlCase{"a.png", "", "data:image/png;base64,"},
                                           DataUrlCase{"a.Jpeg", "f", "data:image/jpeg;base64,Zg=="},
                                           DataUrlCase{"a.svg", "<", "data:image/svg+xml;base64,PA=="},
                                           DataUrlCase{"a.avif", "", "data:image/avif;base64,"},
                                           DataUrlCase{"noext", "", "data:application/octet-stream;base64,"}));

TEST(DataUrlsFailure, MissingFileIsAnIoError) {
  EXPECT_EQ(read_file_as_data_url("/nonexistent/zv/a.png").error().code, "io");
}

struct SyncPathCase {
  const char* path;
  bool deleted;
  bool image;
};

// A deleted path is not an image whatever its suffix, as the two b.JPG rows show. The test is on
// the suffix with its dot, so a bare ".png" counts and "png" does not; this differs from
// image_extension_from_path, which sees no extension in a name that starts with its only dot.
class SyncImagePaths : public ::testing::TestWithParam<SyncPathCase> {};

TEST_P(SyncImagePaths, AreRecognisedByTheirSuffix) {
  EXPECT_EQ(is_image_extension(GetParam().path, GetParam().deleted), GetParam().image) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncImagePaths,
                         ::testing::Values(SyncPathCase{"images/a/b.JPG", false, true},
                                           SyncPathCase{"images/a/b.JPG", true, false},
                                           SyncPathCase{".png", false, true}, SyncPathCase{"png", false, false},
                                           SyncPathCase{"images/a/b.psd", false, false},
                                           SyncPathCase{"x.tiff", false, true}, SyncPathCase{"x.ico", false, true},
                                           SyncPathCase{"notes/a.md", false, false}));

struct HeaderCase {
  const char* label;
  std::map<std::string, std::string> headers;
  bool ok;
};

// Accepted bytes are 0x20 to 0x7E and the tab. One byte outside that range makes the whole header
// count as missing, while a header that is present but empty is accepted and returned as empty.
class RequestHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RequestHeaders, AcceptOnlyVisibleAsciiAndTab) {
  const HeaderCase& c = GetParam();
  auto r = read_request_header(c.headers, "x-note-id");
  // Has to be an ASSERT: if the outcome were not the expected one, the lines below would read a
  // value or an error that is not there.
  ASSERT_EQ(r.has_value(), c.ok) << c.label;
  if (c.ok) {
    EXPECT_EQ(*r, c.headers.at("x-note-id"));
  } else {
    EXPECT_EQ(r.error(), core::new_app_error("invalidPayload", "missing x-note-id header"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestHeaders,
                         ::testing::Values(HeaderCase{"plain", {{"x-note-id", "abc-1"}}, true},
                                           HeaderCase{"empty value", {{"x-note-id", ""}}, true},
                                           HeaderCase{"tab and blank", {{"x-note-id", "a\tb c~"}}, true},
                                           HeaderCase{"absent", {{"x-image-ext", "png"}}, false},
                                           HeaderCase{"byte above 0x7E", {{"x-note-id", "n\xC3\xA9"}}, false},
                                           HeaderCase{"control byte", {{"x-note-id", "a\nb"}}, false},
                                           HeaderCase{"delete byte", {{"x-note-id", "a\x7F"}}, false}));

TEST(PayloadFields, RequireAJsonString) {
  auto payload = json::parse_document(R"({"noteId":5,"ext":"png"})");
  ASSERT_TRUE(payload);
  // A value of the wrong type and an absent field give the same error, so a caller cannot tell the
  // number 5 from no noteId at all.
  EXPECT_EQ(read_payload_string_field(*payload, "noteId").error(),
            core::new_app_error("invalidPayload", "missing noteId field"));
  EXPECT_EQ(read_payload_string_field(*payload, "dataBase64").error().message, "missing dataBase64 field");
  EXPECT_EQ(read_payload_string_field(*payload, "ext"), std::string("png"));
  // A payload that is not an object behaves like one without the field, so callers need not check
  // its type first.
  EXPECT_EQ(read_payload_string_field(json::Value("text"), "ext").error().message, "missing ext field");
  EXPECT_EQ(invalid_base64_payload_error("bad").message, "invalid base64 image payload: bad");
  EXPECT_EQ(invalid_destination_path_error(), core::new_app_error("path", "invalid destination path"));
}

}  // namespace
}  // namespace zv::services
