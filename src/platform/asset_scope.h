// The file scope of the asset protocol: which local files the pages may load
// through asset URLs.
//
// Empty at start; the set-up code allows folders (with everything below them)
// at run time. A path is allowed when its normalised absolute form lies inside
// an allowed folder, compared by whole components; symbolic links are resolved
// before the test, so a link inside an allowed folder that points out of it is
// refused. Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

namespace zv::platform {

class AssetScope {
 public:
  // Allows the folder and, when recursive, everything below it; otherwise only
  // the files directly in it.
  void allow_directory(const std::filesystem::path& dir, bool recursive);
  bool is_allowed(const std::filesystem::path& file) const;
  std::vector<std::filesystem::path> allowed() const;

 private:
  struct Entry {
    std::filesystem::path dir;
    bool recursive;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace zv::platform
