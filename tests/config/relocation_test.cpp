/*
 * Checks two path helpers: check_data_dir_path, which accepts or refuses a folder as data
 * directory, and rebase_path_text, which moves a path from one base folder to another. The first
 * is run over a table of path texts and then over real links in a temporary folder, and its exact
 * messages are compared. The second is purely textual and needs no files.
 */
#include "config/relocation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace zv::config {
namespace {

using test_support::TempDir;
namespace fs = std::filesystem;

struct CheckCase {
  const char* path;
  const char* message;  // nullptr: accepted
};

// The quotes keep the empty path visible in a failure report.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class CheckDataDirPathTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckDataDirPathTest, RefusesRootsSystemFoldersAndNonFolders) {
  const CheckCase& c = GetParam();
  auto r = check_data_dir_path(c.path);
  if (c.message == nullptr) {
    // The streamed part is evaluated only when the expectation fails, so error() is not called on
    // an accepted path.
    EXPECT_TRUE(r.has_value()) << r.error().message;
    return;
  }
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, "unsafePath");
  EXPECT_EQ(r.error().message, c.message);
  EXPECT_TRUE(r.error().details.empty());
}

// Paths are judged after "." and ".." are resolved, but quoted as given: /usr/bin/.. is refused as
// /usr under its original spelling. System folders match exactly and by case, so /usr/share/notes
// and /USR pass. A path that reduces to nothing concrete, such as a/.., gets its own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDataDirPathTest,
    ::testing::Values(CheckCase{"/", "不能将磁盘根目录设为数据目录，请选择一个子文件夹"},
                      CheckCase{"//", "不能将磁盘根目录设为数据目录，请选择一个子文件夹"},
                      CheckCase{"", "不能将磁盘根目录设为数据目录，请选择一个子文件夹"},
                      CheckCase{"/usr", "不能将系统目录「/usr」设为数据目录"},
                      CheckCase{"/etc/", "不能将系统目录「/etc/」设为数据目录"},
                      CheckCase{"//usr//lib", "不能将系统目录「//usr//lib」设为数据目录"},
                      CheckCase{"/usr/share/notes", nullptr}, CheckCase{"/var/lib/zindle", nullptr},
                      CheckCase{"/USR", nullptr}, CheckCase{"/home/u/Notes", nullptr}, CheckCase{"notes", nullptr},
                      CheckCase{".", "数据目录路径不合法，请选择一个具体的文件夹"},
                      CheckCase{"..", "数据目录路径不合法，请选择一个具体的文件夹"},
                      CheckCase{"./..", "数据目录路径不合法，请选择一个具体的文件夹"},
                      CheckCase{"/usr/.", "不能将系统目录「/usr/.」设为数据目录"},
                      CheckCase{"/home/../usr", "不能将系统目录「/home/../usr」设为数据目录"},
                      CheckCase{"/usr/bin/..", "不能将系统目录「/usr/bin/..」设为数据目录"},
                      CheckCase{"/etc/zindle/../", "不能将系统目录「/etc/zindle/../」设为数据目录"},
                      CheckCase{"/home/..", "不能将磁盘根目录设为数据目录，请选择一个子文件夹"},
                      CheckCase{"a/..", "数据目录路径不合法，请选择一个具体的文件夹"},
                      CheckCase{"/usr/share/../notes", nullptr}));

// A link is the folder it leads to.
TEST(CheckDataDirPath, ResolvesLinksWhereThePathExists) {
  TempDir tmp{"check-link"};
  fs::create_directory_symlink("/usr", tmp.path() / "apps");
  fs::create_directory_symlink("/", tmp.path() / "top");
  auto apps = check_data_dir_path(tmp.path() / "apps");
  ASSERT_FALSE(apps.has_value());
  // The message names the link the user chose, not /usr behind it.
  EXPECT_EQ(apps.error().message, fmt::format("不能将系统目录「{}」设为数据目录", (tmp.path() / "apps").string()));
  auto top = check_data_dir_path(tmp.path() / "top/");
  ASSERT_FALSE(top.has_value());
  EXPECT_EQ(top.error().message, "不能将磁盘根目录设为数据目录，请选择一个子文件夹");
  EXPECT_TRUE(check_data_dir_path(tmp.path() / "apps/share/zindle").has_value()) << "below a system folder";
  // A folder that does not exist yet is acceptable, so a missing path must not count as an error.
  EXPECT_TRUE(check_data_dir_path(tmp.path() / "not-yet").has_value());
}

TEST(PathTextTest, RebaseGoesByWholeComponents) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"", ""},
      {"/old/backgrounds/bg-1.png", "/new/zindle/backgrounds/bg-1.png"},
      {"/old//backgrounds/bg-1.png", "/new/zindle/backgrounds/bg-1.png"},
      {"/old", "/new/zindle"},
      {"/older/bg.png", "/older/bg.png"},
      {"/pics/a.png", "/pics/a.png"},
      {"old/bg.png", "old/bg.png"},
  };
  // The old base is passed with a trailing slash, yet "/old" itself still matches and becomes
  // "/new/zindle". "/older/bg.png" merely shares leading letters and stays, as does the relative
  // "old/bg.png".
  for (const Case& c : cases) EXPECT_EQ(rebase_path_text(c.text, "/old/", "/new/zindle"), c.result) << c.text;
}

}  // namespace
}  // namespace zv::config
