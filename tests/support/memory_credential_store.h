// An in-memory keyring for tests: entries by (service, entry), and a switch
// that makes the next calls fail the way an unreachable keyring does.
// May be called from any thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/credential_store.h"

namespace zv::test_support {

class MemoryCredentialStore : public platform::CredentialStore {
 public:
  core::Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view entry) override {
    std::lock_guard guard(mutex_);
    if (failing_) return std::unexpected(failure());
    auto it = entries_.find({std::string(service), std::string(entry)});
    if (it == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  core::Status write_secret(std::string_view service, std::string_view entry, std::string_view secret) override {
    std::lock_guard guard(mutex_);
    if (failing_) return std::unexpected(failure());
    entries_[{std::string(service), std::string(entry)}] = std::string(secret);
    return {};
  }
  core::Status delete_secret(std::string_view service, std::string_view entry) override {
    std::lock_guard guard(mutex_);
    if (failing_) return std::unexpected(failure());
    entries_.erase({std::string(service), std::string(entry)});
    return {};
  }

  // While set, every call fails with code "secureStore" and this description.
  void fail_with(std::optional<std::string> description) {
    std::lock_guard guard(mutex_);
    failing_ = std::move(description);
  }
  std::map<std::pair<std::string, std::string>, std::string> entries() const {
    std::lock_guard guard(mutex_);
    return entries_;
  }

 private:
  core::AppError failure() const { return core::new_app_error("secureStore", *failing_); }

  mutable std::mutex mutex_;
  std::optional<std::string> failing_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace zv::test_support
