// The file scope: single files handed over and folders with everything below
// them, compared after `.`, `..` and links are resolved, by whole components.
#include "platform/file_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

class FileScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "docs/sub");
    fs::create_directories(root / "data/images/n1");
    fs::create_directories(root / "data/images-old");
    for (auto p : {"docs/picked.md", "docs/other.md", "docs/sub/deeper.md", "data/images/n1/a.png",
                   "data/images-old/b.png", "secret.key"}) {
      std::ofstream(root / p) << "x";
    }
    fs::create_symlink(root / "docs/picked.md", root / "link-to-picked.md");
    fs::create_symlink(root / "secret.key", root / "data/images/n1/link.png");
    fs::create_symlink(root / "secret.key", root / "docs/dropped-link.md");
    scope.allow_file(root / "docs/picked.md");
    scope.allow_file(root / "docs/new/not-yet.md");   // a save dialog's new file
    scope.allow_file(root / "docs/dropped-link.md");  // handed over as a link: its target counts
    scope.allow_directory(root / "data/images");
  }

  test_support::TempDir tmp{"file-scope"};
  fs::path root = tmp.path();
  FileScope scope;
};

TEST_F(FileScopeTest, AllowsTheHandedOverFilesAndWhatLiesBelowTheFolders) {
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {"docs/picked.md", true},
      {"docs/./sub/../picked.md", true},  // the same file, written another way
      {"link-to-picked.md", true},        // a link to it
      {"docs/other.md", false},           // its neighbour
      {"docs/sub/deeper.md", false},      // a file is not a folder
      {"docs", false},
      {"docs/new/not-yet.md", true},  // still the same once written
      {"secret.key", true},           // the dropped link's target
      {"data/images/n1/a.png", true},
      {"data/images/n1/missing.png", true},
      {"data/images/../images-old/b.png", false},  // climbs out
      {"data/images-old/b.png", false},            // a sibling sharing the prefix
      {"data/images", false},                      // the folder itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scope.is_allowed(root / c.path), c.allowed) << c.path;
  }
}

TEST_F(FileScopeTest, ALinkInsideAnAllowedFolderThatPointsOutIsRefused) {
  FileScope fresh;
  fresh.allow_directory(root / "data/images");
  EXPECT_FALSE(fresh.is_allowed(root / "data/images/n1/link.png"));
  EXPECT_TRUE(fresh.is_allowed(root / "data/images/n1/a.png"));
}

TEST_F(FileScopeTest, RelativePathsResolveAgainstTheWorkingFolderAndNulNeverPasses) {
  const fs::path before = fs::current_path();
  fs::current_path(root / "docs");
  EXPECT_TRUE(scope.is_allowed("picked.md"));
  EXPECT_TRUE(scope.is_allowed("../docs/picked.md"));
  EXPECT_FALSE(scope.is_allowed("other.md"));
  fs::current_path(before);

  const std::string picked = (root / "docs/picked.md").string();
  EXPECT_FALSE(scope.is_allowed(fs::path(picked + std::string("\0.md", 4))));
  EXPECT_FALSE(scope.is_allowed(""));
  FileScope empty;
  EXPECT_FALSE(empty.is_allowed(picked));
  empty.allow_file("");  // nothing to hand over
  empty.allow_directory(std::string("/\0", 2));
  EXPECT_FALSE(empty.is_allowed(picked));
}

}  // namespace
}  // namespace zv::platform
