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

#include "support/file_text.h"
#include "support/recording_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::config::testing {

namespace fs = std::filesystem;

using test_support::read_text;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_text;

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
