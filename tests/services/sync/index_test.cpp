#include "services/sync/index.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zv::sync {
namespace {

namespace fs = std::filesystem;

SyncKeys test_keys() {
  static const SyncKeys keys = *derive_sync_key("passphrase", KdfParams{"pbkdf2-hmac-sha256", 1, "c2FsdA=="});
  return keys;
}

TEST(SyncPathRules, DecideWhatTakesPartAndWhatIsMerged) {
  struct Case {
    std::string_view path;
    bool with_images, without_images, mergeable;
  } cases[] = {
      {"notes/a.md", true, true, false},
      {"notes/sub/x_y.md", true, true, false},
      {"notes/a.md.tmp", false, false, false},
      {"notes/a.bak", false, false, false},
      {"images/x.part", false, false, false},
      {"notes/metadata.corrupt-1.json", false, false, false},
      {"notes/a_b.zindle-sync-tmp", false, false, false},
      {"todos.zindle-sync-tmp", false, false, false},
      {"images/n1/a.png", true, false, false},
      {"backgrounds/bg.jpg", true, false, false},
      {"imagesx/a.png", false, false, false},
      {"todos.json", true, true, true},
      {"metadata.json", true, true, true},
      {"tile-layers.json", true, true, true},
      {"ui-prefs.json", true, true, true},
      {"sub/tile-layers.json", false, false, false},
      {"notes/todos.json", true, true, false},
      {"tile-windows.json", false, false, false},
      {"config.json", false, false, false},
      {".zindle-sync/index.json", false, false, false},
      {".hidden", false, false, false},
      {"notes-backup/a.md", false, false, false},
      {"", false, false, false},
      {"Todos.json", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_syncable_path(c.path, true), c.with_images) << c.path;
    EXPECT_EQ(is_syncable_path(c.path, false), c.without_images) << c.path;
    EXPECT_EQ(is_mergeable_path(c.path), c.mergeable) << c.path;
  }
}

TEST(SyncPathRules, LabelsShowTheNoteTitleOrTheFileName) {
  struct Case {
    std::string_view path, label;
  } cases[] = {
      {"notes/3f2c9d1e_Weekly-plan.md", "Weekly-plan"},
      {"notes/readme.md", "readme"},
      {"images/a1/photo.png", "photo.png"},
      {"notes/abc_.md", ""},
      {"notes/sub/x_y.md", "y"},
      {"todos.json", "todos.json"},
      {"notes/a_b_c.md", "b_c"},
      {"notes/a_b.txt", "a_b.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(sync_path_label(c.path), c.label) << c.path;
}

class LocalScanTest : public ::testing::Test {
 protected:
  void put(const std::string& rel, std::string_view text) { test_support::write_text(tmp.path() / rel, text); }
  void set_mtime_ms(const std::string& rel, std::int64_t ms) {
    const auto sys = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms));
    fs::last_write_time(tmp.path() / rel, std::chrono::file_clock::from_sys(sys));
  }
  LocalScan scan(bool images = true, const std::set<std::string>& rewritten = {},
                 std::optional<std::int64_t> now = {}) {
    return scan_local_files(tmp.path(), images, test_keys(), rewritten, now);
  }

  test_support::TempDir tmp{"sync-scan"};
};

TEST_F(LocalScanTest, AFixtureTreeScansToTheSyncablePathsWithTheirIds) {
  put("notes/a.md", "alpha");
  put("notes/Notes-Backup/b.md", "beta");
  put("notes/notes-backup/c.md", "hidden by name");
  put("notes/a.md.tmp", "temp");
  put("notes/a.zindle-sync-tmp", "left over");
  put("notes-backup/d.md", "backup");
  put(".zindle-sync/trash/x/notes\\e.md", "trash");
  put(".hidden/notes/f.md", "hidden");
  put("images/n1/p.png", "png");
  put("todos.json", "{}");
  put("tile-windows.json", "{}");
  put("sub/tile-layers.json", "{}");
  set_mtime_ms("notes/a.md", -5000);

  LocalScan s = scan();
  std::vector<std::string> paths;
  for (const auto& [p, e] : s.files) paths.push_back(p);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"images/n1/p.png", "notes/Notes-Backup/b.md", "notes/a.md", "todos.json"}));
  const ScanEntry& a = s.files.at("notes/a.md");
  EXPECT_EQ(a, (ScanEntry{"notes/a.md", sync_object_id(test_keys(), "alpha"), 5, 0})) << "times before 1970 are 0";
  EXPECT_TRUE(s.unreadable.empty());
  EXPECT_FALSE(scan(false).files.contains("images/n1/p.png"));
  test_support::TempDir empty("sync-scan-empty");
  EXPECT_TRUE(scan_local_files(empty.path(), true, test_keys(), {}).files.empty());
}

TEST_F(LocalScanTest, RecordedIdsAreReusedOnlyForUnchangedFilesOlderThanAMinute) {
  put("notes/a.md", "current content");
  const std::int64_t mtime = 1'700'000'000'000;
  set_mtime_ms("notes/a.md", mtime);
  LocalIndex index;
  index.files["notes/a.md"] = IndexEntry{"0123456789abcdef0123456789abcdef", 15, mtime};
  ASSERT_TRUE(save_local_index(tmp.path(), index));
  const std::string hashed = sync_object_id(test_keys(), "current content");
  struct Case {
    std::int64_t age_ms;
    bool rewritten;
    std::string id;
  } cases[] = {
      {61'000, false, "0123456789abcdef0123456789abcdef"},
      {60'001, false, "0123456789abcdef0123456789abcdef"},
      {60'000, false, hashed},
      {61'000, true, hashed},
  };
  for (const auto& c : cases) {
    std::set<std::string> rewritten;
    if (c.rewritten) rewritten.insert("notes/a.md");
    EXPECT_EQ(scan(true, rewritten, mtime + c.age_ms).files.at("notes/a.md").id, c.id) << c.age_ms;
  }
  index.files["notes/a.md"].size = 16;
  ASSERT_TRUE(save_local_index(tmp.path(), index));
  EXPECT_EQ(scan(true, {}, mtime + 61'000).files.at("notes/a.md").id, hashed) << "a changed size is read again";
}

TEST_F(LocalScanTest, FilesThatCannotBeReadAreReportedNotDropped) {
  put("notes/ok.md", "fine");
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_symlink(tmp.path() / "elsewhere", tmp.path() / "notes" / "link.md");
  fs::create_symlink(tmp.path() / "missing", tmp.path() / "notes" / "dangling.md");
  LocalScan s = scan();
  EXPECT_TRUE(s.files.contains("notes/ok.md"));
  EXPECT_EQ(s.unreadable, (std::set<std::string>{"notes/dangling.md", "notes/link.md"}));
}

TEST(LocalIndexFile, RoundTripsAndFallsBackToTheDefault) {
  test_support::TempDir tmp("sync-index");
  LocalIndex index;
  index.device = "pc";
  index.files["notes/b.md"] = IndexEntry{"00000000000000000000000000000001", 3, -1};
  index.files["notes/a.md"] = IndexEntry{"00000000000000000000000000000002", 4, 5};
  index.merge_base["todos.json"] = "{\"todos\":[]}\n";
  index.orphans_seen = {"00000000000000000000000000000003"};
  index.revision = 7;
  index.kdf_salt = "c2FsdA==";
  ASSERT_TRUE(save_local_index(tmp.path(), index));
  const std::string text = test_support::read_text(tmp.path() / ".zindle-sync" / "index.json");
  EXPECT_LT(text.find("notes/a.md"), text.find("notes/b.md"));
  EXPECT_TRUE(text.ends_with("}\n"));
  LocalIndex back = load_local_index(tmp.path());
  EXPECT_EQ(back.files, index.files);
  EXPECT_EQ(back.merge_base, index.merge_base);
  EXPECT_EQ(back.orphans_seen, index.orphans_seen);
  EXPECT_EQ(back.revision, 7u);

  const fs::path file = tmp.path() / ".zindle-sync" / "index.json";
  test_support::write_text(file, R"({"version":1,"files":{"notes/a.md":{"id":"x","size":1,"mtimeMs":2}}})");
  EXPECT_EQ(load_local_index(tmp.path()).files.size(), 1u) << "without mergeBase the files stay";
  for (std::string_view broken : {"not json", R"({"files":{}})", R"({"version":1,"files":{"a":{"id":"x"}}})",
                                  R"({"version":1,"device":"a","device":"b"})"}) {
    test_support::write_text(file, broken);
    LocalIndex fallback = load_local_index(tmp.path());
    EXPECT_TRUE(fallback.files.empty() && fallback.device.empty() && fallback.version == 1) << broken;
  }
}

}  // namespace
}  // namespace zv::sync
