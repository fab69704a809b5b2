// The file scope: the files the user handed over to the application in this
// run, which the file commands (external files, picture and note imports,
// exports, the avatar) may read or write; every other path is refused.
//
// Empty at start. Grown by what the user does: a file picked in an open or
// save dialog, named on the command line or by a later start, dropped on a
// window (each allowed as that one path), and the data directory's own
// folders (allowed with everything below them). Paths are compared in their
// absolute form with `.`, `..` and symbolic links resolved as far as the path
// exists, by whole components; a path holding a NUL is never allowed.
// Nothing is ever removed. Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

namespace zv::platform {

class FileScope {
 public:
  void allow_file(const std::filesystem::path& file);
  void allow_directory(const std::filesystem::path& dir);
  bool is_allowed(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> dirs_;
};

}  // namespace zv::platform
