// The asset protocol's file scope: folders allowed at run time, recursively or
// not, compared by whole components, links resolved.
#include "platform/asset_scope.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "data/images/n1");
    fs::create_directories(root / "data/images-other");
    fs::create_directories(root / "data/backgrounds");
    fs::create_directories(root / "secret");
    for (auto p : {"data/images/n1/a.png", "data/images/top.png", "data/images-other/b.png", "data/backgrounds/bg.jpg",
                   "secret/key.txt", "data/config.json"}) {
      std::ofstream(root / p) << "x";
    }
    fs::create_symlink(root / "secret/key.txt", root / "data/images/n1/link.png");
    scope.allow_directory(root / "data/images", true);
    scope.allow_directory(root / "data/backgrounds/", false);
  }

  // Each test runs in a process of its own, possibly at the same time.
  test_support::TempDir tmp{"scope"};
  fs::path root = tmp.path();
  AssetScope scope;
};

TEST_F(AssetScopeTest, AllowsOnlyFilesInsideTheAllowedFolders) {
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {"data/images/n1/a.png", true},
      {"data/images/top.png", true},
      {"data/backgrounds/bg.jpg", true},
      {"data/images-other/b.png", false},     // a sibling sharing the prefix
      {"data/images/../config.json", false},  // climbs out
      {"data/images/n1/link.png", false},     // a link that points outside
      {"data/images", false},                 // the folder itself
      {"secret/key.txt", false},
      {"data/images/n1/missing.png", true},  // inside, even before it exists
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scope.is_allowed(root / c.path), c.allowed) << c.path;
  }
  EXPECT_FALSE(scope.is_allowed("data/images/n1/a.png"));  // relative paths never
}

TEST_F(AssetScopeTest, ANonRecursiveFolderAllowsOnlyItsOwnFiles) {
  fs::create_directories(root / "data/backgrounds/deep");
  std::ofstream(root / "data/backgrounds/deep/x.png") << "x";
  EXPECT_FALSE(scope.is_allowed(root / "data/backgrounds/deep/x.png"));
  scope.allow_directory(root / "data/backgrounds", true);  // grows at run time
  EXPECT_TRUE(scope.is_allowed(root / "data/backgrounds/deep/x.png"));
}

}  // namespace
}  // namespace zv::platform
