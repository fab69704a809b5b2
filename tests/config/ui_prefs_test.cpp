/*
 * Checks the store for ui-prefs.json, which handles a JSON text and not a typed record. Reading is
 * lenient: a missing or unparsable file gives an empty default, and other JSON comes back exactly
 * as stored. Writing is strict: the text must be valid JSON with a prefs member, and it is
 * reformatted before it replaces the file.
 */
#include "config/ui_prefs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config_test_support.h"
#include "support/pipe_reads.h"

namespace zv::config {
namespace {

using testing::entries;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

class UiPrefsTest : public ::testing::Test {
 protected:
  fs::path file() const { return paths_.data_dir / "ui-prefs.json"; }
  // Must stay above paths_: members are initialised in the order of declaration, and paths_ is
  // built from this directory.
  TempDir tmp_;
  AppPaths paths_{tmp_.path() / "cfg", tmp_.path() / "data"};
};

TEST_F(UiPrefsTest, MissingFileReadsAsTheDefaultAndCreatesNothing) {
  auto text = read_ui_prefs(paths_);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"prefs":{}})");
  // The read must not even create the directory.
  EXPECT_FALSE(fs::exists(paths_.data_dir));
}

TEST_F(UiPrefsTest, ReadReturnsAnyJsonAsItStands) {
  struct Case {
    std::string on_disk;
    std::string read;
  };
  // Text that does not parse reads as the default. Valid JSON keeps its spacing and line ends,
  // even without a prefs member, because that member is demanded on writing and not on reading.
  const Case cases[] = {
      {"not json", R"({"prefs":{}})"},
      {"{\"prefs\":", R"({"prefs":{}})"},
      {"[1, 2]", "[1, 2]"},
      {"{ \"other\" : true }\n", "{ \"other\" : true }\n"},
      {"  {\"prefs\":{\"b\":1,\"a\":2}}  ", "  {\"prefs\":{\"b\":1,\"a\":2}}  "},
  };
  for (const Case& c : cases) {
    write_text(file(), c.on_disk);
    auto text = read_ui_prefs(paths_);
    ASSERT_TRUE(text.has_value()) << c.on_disk;
    EXPECT_EQ(*text, c.read);
    EXPECT_EQ(read_text(file()), c.on_disk) << "a read never changes the file";
  }
}

TEST_F(UiPrefsTest, BytesThatAreNotUtf8FailTheRead) {
  // 0xff cannot occur in UTF-8. Unlike broken JSON, this is an error and not a reason to return
  // the default.
  write_text(file(), "{\"prefs\":\"\xff\"}");
  auto text = read_ui_prefs(paths_);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().code, "io");
}

TEST_F(UiPrefsTest, WriteRefusesTextThatIsNotJsonOrLacksPrefs) {
  struct Case {
    const char* text;
    const char* code;
  };
  // Syntax is judged before shape, and text after a complete value counts as bad syntax. The shape
  // needs an object with a member spelled exactly "prefs".
  const Case cases[] = {
      {"", "invalid-json"},
      {"{", "invalid-json"},
      {"{} x", "invalid-json"},
      {"{}", "invalid-shape"},
      {"[]", "invalid-shape"},
      {"\"prefs\"", "invalid-shape"},
      {R"({"Prefs":{}})", "invalid-shape"},
  };
  // Not valid JSON itself, so a match afterwards shows that a refused write neither replaces nor
  // repairs the old content.
  write_text(file(), "kept");
  for (const Case& c : cases) {
    auto written = write_ui_prefs(paths_, c.text);
    ASSERT_FALSE(written.has_value()) << c.text;
    EXPECT_EQ(written.error().code, c.code) << c.text;
    EXPECT_TRUE(written.error().details.empty());
    EXPECT_EQ(read_text(file()), "kept");
  }
  auto bad = write_ui_prefs(paths_, "{");
  EXPECT_TRUE(bad.error().message.starts_with("界面偏好不是合法 JSON：")) << bad.error().message;
  EXPECT_NE(bad.error().message.find(" at line 1 column "), std::string::npos) << bad.error().message;
  EXPECT_EQ(write_ui_prefs(paths_, "{}").error().message, "界面偏好缺少 prefs 字段");
}

TEST_F(UiPrefsTest, WriteStoresADocumentWithSortedMembers) {
  // Members are sorted at each depth, so "a" moves ahead of "prefs" and "x" ahead of "y", while
  // values such as 1.5 stay as they were.
  ASSERT_TRUE(write_ui_prefs(paths_, R"({"prefs":{"zoom":1.5,"a":[{"y":1,"x":2}]},"a":true})").has_value());
  const std::string expected = R"({
  "a": true,
  "prefs": {
    "a": [
      {
        "x": 2,
        "y": 1
      }
    ],
    "zoom": 1.5
  }
}
)";
  EXPECT_EQ(read_text(file()), expected);
  auto text = read_ui_prefs(paths_);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, expected);
  EXPECT_EQ(entries(paths_.data_dir), std::vector<std::string>{"ui-prefs.json"});

  ASSERT_TRUE(write_ui_prefs(paths_, R"({"prefs":null})").has_value()) << "a null prefs counts as present";
  EXPECT_EQ(read_text(file()), "{\n  \"prefs\": null\n}\n");
}

// A pipe in place of ui-prefs.json is refused at once (every window reads it)
// and left as it is.
TEST_F(UiPrefsTest, APipeInPlaceOfTheFileIsRefusedAtOnce) {
  fs::create_directories(paths_.data_dir);
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // The outer result tells whether the call returned in time, the inner one what it returned; a
  // plain open for reading would wait for a writer.
  const auto text = test_support::unless_held_by_pipe(file(), [&] { return read_ui_prefs(paths_); });
  ASSERT_TRUE(text.has_value()) << "the read still waited after 20 s";
  ASSERT_FALSE(text->has_value());
  EXPECT_TRUE(text->error().message.ends_with("(os error 95)")) << text->error().message;
  EXPECT_EQ(fs::symlink_status(file()).type(), fs::file_type::fifo);
}

}  // namespace
}  // namespace zv::config
