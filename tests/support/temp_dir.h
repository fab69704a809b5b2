// A fresh folder of its own under the system's temporary folder, named
// "zv-<prefix>-XXXXXX" and held by its canonical path, removed with all it
// holds when the holder ends (also when a test took away the write
// permission of the folder). A folder that cannot be made ends the test run.
// One holder belongs to one thread.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace zv::test_support {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "test") {
    std::string pattern = (std::filesystem::temp_directory_path() / ("zv-" + std::string(prefix) + "-XXXXXX")).string();
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = std::filesystem::canonical(made);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zv::test_support
