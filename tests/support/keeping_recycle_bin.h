// A recycle bin for tests that moves what it is given into a folder of the
// test's own (keeping the name) and records each path, or refuses with the
// "trash" error once `fail` is set. Safe on any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/recycle_bin.h"

namespace zv::test_support {

class KeepingRecycleBin : public platform::RecycleBin {
 public:
  explicit KeepingRecycleBin(std::filesystem::path folder) : folder_(std::move(folder)) {}

  core::Status move_to_recycle_bin(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    received_.push_back(path);
    if (fail) return std::unexpected(platform::recycle_bin_error(std::filesystem::absolute(path), 0x7C, "refused"));
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    std::filesystem::rename(path, folder_ / path.filename(), ec);
    if (ec) return std::unexpected(platform::recycle_bin_error(std::filesystem::absolute(path), 2, ec.message()));
    return {};
  }

  std::vector<std::filesystem::path> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  const std::filesystem::path& folder() const { return folder_; }

  bool fail = false;

 private:
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> received_;
};

}  // namespace zv::test_support
