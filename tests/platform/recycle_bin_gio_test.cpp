// The system recycle bin against a real freedesktop.org trash: XDG_DATA_HOME
// points at a temporary folder before GLib first reads it, so the home trash
// is <tmp>/xdg/Trash.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ids.h"
#include "platform/recycle_bin.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

// Moves real files and folders through the system recycle bin, then reads the trash's "files" and
// "info" folders to see what arrived. One root path, held in a static pointer, serves both
// fixtures: the first suite chooses and exports it, later ones only make the folder again, and
// each tear-down removes the folder but keeps the path. Items are made under that same root,
// beside the trash they should land in. The last test needs no trash and checks only the error
// texts.
class GioRecycleBinTest : public ::testing::Test {
 protected:
  // One folder for every suite of the process (GLib keeps the first value),
  // emptied after each.
  static void SetUpTestSuite() {
    // The pointer stays set after tear-down, so a second suite returns to the path GLib already
    // holds. A fresh path there would no longer match it, and SetUp would skip every test.
    if (!root_) {
      root_ = new fs::path(fs::temp_directory_path() / ("zv-trash-" + core::new_uuid_v4()));
      ::setenv("XDG_DATA_HOME", (*root_ / "xdg").c_str(), 1);
    }
    fs::create_directories(*root_ / "xdg");
  }
  static void TearDownTestSuite() {
    // With an error code a failed clean-up is ignored instead of throwing out of the tear-down.
    std::error_code ec;
    fs::remove_all(*root_, ec);
  }
  void SetUp() override {
    // GLib reads the variable once per process; another suite of this binary
    // may have made it read the real one first.
    if (fs::path(g_get_user_data_dir()) != *root_ / "xdg") {
      // A skip in SetUp also keeps the test body from running, so nothing is moved into the user's
      // real trash.
      GTEST_SKIP() << "GLib already resolved another data folder in this process";
    }
  }

  static fs::path trash() { return *root_ / "xdg" / "Trash"; }
  static void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static fs::path* root_;
};

fs::path* GioRecycleBinTest::root_ = nullptr;

TEST_F(GioRecycleBinTest, MovesFilesAndFoldersIntoTheTrashWithTheirRecords) {
  auto bin = make_system_recycle_bin();
  const fs::path file = *root_ / "work" / "note.md";
  const fs::path folder = *root_ / "work" / "Category";
  write(file, "text");
  // The folder is moved as one item with its content; the inner file is looked for beneath it in
  // the trash.
  write(folder / "inside.md", "inner");

  ASSERT_TRUE(bin->move_to_recycle_bin(file));
  ASSERT_TRUE(bin->move_to_recycle_bin(folder));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(read(trash() / "files" / "note.md"), "text");
  EXPECT_EQ(read(trash() / "files" / "Category" / "inside.md"), "inner");
  const std::string info = read(trash() / "info" / "note.md.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  // Trash records percent-encode the path, so this plain comparison needs a root without
  // characters that are escaped, such as spaces.
  EXPECT_NE(info.find("Path=" + file.string()), std::string::npos) << info;
}

TEST_F(GioRecycleBinTest, RelativePathsAreTakenFromTheWorkingDirectory) {
  auto bin = make_system_recycle_bin();
  write(*root_ / "cwd" / "rel.md", "relative");
  const fs::path before = fs::current_path();
  fs::current_path(*root_ / "cwd");
  auto r = bin->move_to_recycle_bin("rel.md");
  // The working directory belongs to the whole process. It is put back before the assertion, which
  // would return from the test at once and leave later tests in the wrong folder.
  fs::current_path(before);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read(trash() / "files" / "rel.md"), "relative");
}

TEST_F(GioRecycleBinTest, AMissingPathIsTheTrashErrorWithItsDetails) {
  auto bin = make_system_recycle_bin();
  const fs::path missing = *root_ / "never-there.md";
  auto r = bin->move_to_recycle_bin(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "trash");
  // The key stays "windowsCode" although the number is GIO's here. The same string must also close
  // the message, so both are checked against one value.
  const std::string hex = r.error().details.at("windowsCode");
  EXPECT_EQ(hex, "0x00000001");  // G_IO_ERROR_NOT_FOUND
  // The system's own words say why; nothing of another system's names.
  EXPECT_TRUE(r.error().message.starts_with("移入回收站失败: ")) << r.error().message;
  EXPECT_TRUE(r.error().message.ends_with(" (" + hex + ")")) << r.error().message;
  EXPECT_NE(r.error().message.find("never-there.md"), std::string::npos) << r.error().message;
  EXPECT_EQ(r.error().message.find("Windows"), std::string::npos) << r.error().message;
  EXPECT_EQ(r.error().details.at("path"), missing.string());
}

// Names the trash cannot record as they are ("<name>.trashinfo" would pass
// 255 bytes): the item still goes to the trash, under its name cut short.
struct LongName {
  // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores,
  // and of the folder's name.
  const char* label;
  std::string name;
  bool folder;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a parameter instead
// of its raw bytes or the very long name.
void PrintTo(const LongName& c, std::ostream* os) { *os << c.label; }

class GioRecycleBinLongNames : public GioRecycleBinTest, public ::testing::WithParamInterface<LongName> {};

TEST_P(GioRecycleBinLongNames, GoIntoTheTrashUnderAShorterName) {
  const LongName& c = GetParam();
  auto bin = make_system_recycle_bin();
  const fs::path dir = *root_ / ("long-" + std::string(c.label));
  const fs::path item = dir / c.name;
  // For a folder the text goes into a file inside it, so either kind can be told apart later by
  // its content.
  const fs::path text_file = c.folder ? item / "inside.md" : item;
  // Twice the same name: the second one meets the first one's record.
  for (const std::string text : {"first", "second"}) {
    write(text_file, text);
    auto r = bin->move_to_recycle_bin(item);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(fs::exists(item));
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing is left beside it";
  }
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(trash() / "files")) {
    const std::string name = entry.path().filename().string();
    // The trash also holds items of other cases, so only names sharing the first 100 bytes count.
    // In the two-byte name these are 50 whole characters.
    if (!name.starts_with(c.name.substr(0, 100))) continue;
    EXPECT_LE(name.size(), c.name.size());
    EXPECT_TRUE(fs::exists(trash() / "info" / (name + ".trashinfo"))) << name;
    found.push_back(read(c.folder ? entry.path() / "inside.md" : entry.path()));
  }
  // Directory order is unspecified. Finding both texts shows that the second item did not
  // overwrite the first.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"first", "second"}));
}

// ".trashinfo" adds 10 bytes, and each name passes 255 with it: 255 + 10 = 265, 253 + 10 = 263,
// and 246 + 10 = 256, just one too many.
INSTANTIATE_TEST_SUITE_P(Names, GioRecycleBinLongNames,
                         ::testing::Values(LongName{"ascii_file", std::string(255, 'a'), false},
                                           LongName{"two_byte_folder",
                                                    [] {
                                                      std::string s;
                                                      // 125 characters of two bytes make 250, and "xyz"
                                                      // brings the name to 253. A cut at an odd byte
                                                      // within the first 250 would split a character.
                                                      for (int i = 0; i < 125; ++i) s += "\xC3\xA9";
                                                      return s + "xyz";
                                                    }(),
                                                    true},
                                           LongName{"ascii_folder", std::string(246, 'f'), true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(GioRecycleBinTest, ALongNameReplacesNothingThatHoldsItsShorterName) {
  auto bin = make_system_recycle_bin();
  const fs::path dir = *root_ / "long-taken";
  const std::string name(250, 't');
  write(dir / name, "long");
  // This neighbour bears the first 200 bytes of the long name. Shortening the item in its own
  // folder by a plain rename to that name would replace it.
  write(dir / name.substr(0, 200), "other file");
  ASSERT_TRUE(bin->move_to_recycle_bin(dir / name));
  EXPECT_FALSE(fs::exists(dir / name));
  EXPECT_EQ(read(dir / name.substr(0, 200)), "other file");
}

TEST(RecycleBinErrors, FormatTheCodeInEightUpperCaseDigits) {
  // 0x7C has two digits, so six zeros are put before it.
  const core::AppError e = recycle_bin_error("/d/x.md", 0x7C, "No space left on device");
  EXPECT_EQ(e.message, "移入回收站失败: No space left on device (0x0000007C)");
  EXPECT_EQ(e.details, (std::map<std::string, std::string>{{"path", "/d/x.md"}, {"windowsCode", "0x0000007C"}}));
  const core::AppError c = recycle_bin_cancelled_error("/d/x.md");
  EXPECT_EQ(c.code, "trash");
  EXPECT_EQ(c.message, "移入回收站失败: 操作已取消");
  // A cancelled move has no system code: the map holds the path alone, and the message ends
  // without a number.
  EXPECT_EQ(c.details, (std::map<std::string, std::string>{{"path", "/d/x.md"}}));
}

}  // namespace
}  // namespace zv::platform
