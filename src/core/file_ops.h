// The file-system calls under the atomic writer, behind one small interface so
// that tests can fail any step (a wrapper that forwards all but one call).
//
// write puts all of `bytes` into the open file `fd` (retrying short writes and
// EINTR); sync flushes the file to the disk; rename replaces `to` by `from`;
// sync_folder flushes a folder's entries (a folder that cannot be synced, EINVAL,
// counts as synced). Failures are io AppErrors. The system's implementation is
// stateless and may be called from any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_error.h"

namespace zv::core {

class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual Status write(int fd, std::string_view bytes) = 0;
  virtual Status sync(int fd) = 0;
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual Status sync_folder(const std::filesystem::path& folder) = 0;
};

// The POSIX calls themselves; lives for the whole process.
FileOps& system_file_ops();

// Forwards every call to another FileOps (the base of test wrappers).
class ForwardingFileOps : public FileOps {
 public:
  explicit ForwardingFileOps(FileOps& target) : target_(target) {}
  Status write(int fd, std::string_view bytes) override { return target_.write(fd, bytes); }
  Status sync(int fd) override { return target_.sync(fd); }
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return target_.rename(from, to);
  }
  Status sync_folder(const std::filesystem::path& folder) override { return target_.sync_folder(folder); }

 private:
  FileOps& target_;
};

}  // namespace zv::core
