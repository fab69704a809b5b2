// Shared fixture of the notes store tests: a temporary configuration and data
// directory on the real file system, a recycle bin that keeps what it gets
// (and can refuse on demand), and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_paths.h"
#include "core/ids.h"
#include "services/notes/records.h"
#include "services/notes/store.h"
#include "support/file_text.h"
#include "support/keeping_recycle_bin.h"
#include "support/temp_dir.h"

namespace zv::services::testing {

namespace fs = std::filesystem;

using test_support::read_text;
using test_support::write_text;

// The error of a result, whatever its value type.
template <class R>
core::Status status_of(const R& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

using test_support::KeepingRecycleBin;

class NotesStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_.config_dir = root_ / "config";
    paths_.data_dir = root_ / "data";
    bin_ = std::make_unique<KeepingRecycleBin>(root_ / "recycled");
  }

  fs::path data() const { return paths_.data_dir; }
  fs::path notes() const { return paths_.data_dir / "notes"; }

  std::vector<NoteMetadata> index_on_disk() const {
    auto parsed = parse_metadata_file(read_text(data() / "metadata.json"));
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().to_string());
    return parsed ? parsed->notes : std::vector<NoteMetadata>{};
  }

  void write_index(const std::vector<NoteMetadata>& notes) { ASSERT_TRUE(save_metadata(paths_, notes).has_value()); }

  static NoteMetadata entry(std::string id, std::string title, std::string file_name, std::string category = "") {
    NoteMetadata m;
    m.id = std::move(id);
    m.title = std::move(title);
    m.file_name = std::move(file_name);
    m.category = std::move(category);
    m.format = "markdown";
    return m;
  }

  KeepingRecycleBin& bin() { return *bin_; }

  test_support::TempDir tmp_{"notes"};
  fs::path root_ = tmp_.path();
  config::AppPaths paths_;
  std::unique_ptr<KeepingRecycleBin> bin_;
};

}  // namespace zv::services::testing
