// Helpers of the configuration tests: a temporary folder, environment
// variables set for one test and restored, whole-file reads and writes, a
// user whose HOME is a temporary folder, and an application handle that
// records emitted events.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/recording_app.h"

namespace zv::config::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zv-config-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    path_ = fs::canonical(made);
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets (or, with nullopt, unsets) variables and restores them on destruction.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  void set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Names of the entries of a folder, sorted; empty for a missing folder.
inline std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A user whose HOME is a fresh temporary folder, with no XDG_CONFIG_HOME and
// none of the ZINDLE_VELLIX_* variables, so nothing reaches the real user's folders.
class IsolatedUserTest : public ::testing::Test {
 protected:
  IsolatedUserTest() {
    home_ = tmp_.path() / "home";
    fs::create_directories(home_);
    env_.set("HOME", home_.string());
    env_.set("XDG_CONFIG_HOME", std::nullopt);
    env_.set("ZINDLE_VELLIX_CONFIG_DIR", std::nullopt);
    env_.set("ZINDLE_VELLIX_DATA_DIR", std::nullopt);
  }
  const fs::path& root() const { return tmp_.path(); }
  const fs::path& home() const { return home_; }

  TempDir tmp_;
  ScopedEnv env_;
  fs::path home_;
};

using RecordingAppHandle = test_support::RecordingApp;

}  // namespace zv::config::testing
