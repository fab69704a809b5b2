/*
 * Checks which files of a data folder take part in sync and when the scan may skip reading one.
 * scan_local_files() walks the folder and gives each accepted file a keyed id of its content, or
 * reuses the id from the local index while size, time and inode still match the record. An index
 * therefore has to be saved before the scan that should use it, and the moment its own scan began
 * decides whether its records count. An index that cannot be parsed gives the default one.
 */
#include "services/sync/index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "support/file_text.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"

namespace zv::sync {
namespace {

namespace fs = std::filesystem;

SyncKeys test_keys() {
  // Derived once and shared. Ids are keyed, so a scan and the id expected from it agree only under
  // the same keys.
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
  // For a .md file under notes the label is the name without its extension and without the part up
  // to the first underscore: a_b_c.md gives b_c, and abc_.md an empty label. A .txt file keeps its
  // full name.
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
  // last_write_time() takes a file_clock time, whose epoch need not be the Unix one, so the
  // milliseconds are converted and not just cast.
  void set_mtime_ms(const std::string& rel, std::int64_t ms) {
    const auto sys = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms));
    fs::last_write_time(tmp.path() / rel, std::chrono::file_clock::from_sys(sys));
  }
  // Loads the index from the folder on each call, so a test that saved one gets it applied and the
  // others start from the default. rewritten names paths the run wrote itself; started_ns sets the
  // moment the scan counts as begun.
  LocalScan scan(bool images = true, const std::set<std::string>& rewritten = {},
                 std::optional<std::int64_t> started_ns = {}) {
    return scan_local_files(tmp.path(), images, test_keys(), load_local_index(tmp.path()), rewritten, started_ns);
  }

  test_support::TempDir tmp{"sync-scan"};
};

TEST_F(LocalScanTest, AFixtureTreeScansToTheSyncablePathsWithTheirIds) {
  put("notes/a.md", "alpha");
  // Notes-Backup is scanned while notes-backup is left out, at the top and inside notes alike: the
  // names differ in case.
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
  EXPECT_EQ(a.path, "notes/a.md");
  EXPECT_EQ(a.id, sync_object_id(test_keys(), "alpha"));
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(a.mtime_ms, 0) << "times before 1970 are 0";
  EXPECT_TRUE(s.unreadable.empty());
  EXPECT_FALSE(scan(false).files.contains("images/n1/p.png"));
  test_support::TempDir empty("sync-scan-empty");
  EXPECT_TRUE(scan_local_files(empty.path(), true, test_keys(), {}, {}).files.empty());
}

// A file dated past 2262 (a nanosecond count in 64 bits ends there) keeps its
// time in milliseconds: read as 0, a deletion record of any date would count
// as later and delete it.
TEST_F(LocalScanTest, AFileDatedPast2262KeepsItsMilliseconds) {
  put("notes/far.md", "far");
  // As one nanosecond count this would be about 1.04e19, past the 9.22e18 that a signed 64-bit
  // number can hold. timespec keeps seconds and nanoseconds apart, so the date reaches the file
  // intact. The two entries are the access and the modification time.
  const timespec both[2] = {{10'413'792'000, 250'000'000}, {10'413'792'000, 250'000'000}};  // 2300-01-01T00:00:00.250Z
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp.path() / "notes/far.md").c_str(), both, 0), 0);
  LocalScan first = scan();
  EXPECT_EQ(first.files.at("notes/far.md").mtime_ms, 10'413'792'000'250);
  LocalIndex index;
  const ScanEntry& seen = first.files.at("notes/far.md");
  index.files["notes/far.md"] = IndexEntry{seen.id, seen.size, seen.mtime_ms, seen.mtime_ns, seen.inode};
  // The record says its scan began now, long before the file's own time, so a matching identity
  // still must not be relied on.
  index.scanned_at_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  save_local_index(tmp.path(), index);
  // Three bytes again, with the time put back below, so neither size nor time gives the edit away.
  put("notes/far.md", "FAR");
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp.path() / "notes/far.md").c_str(), both, 0), 0);
  EXPECT_EQ(scan().files.at("notes/far.md").id, sync_object_id(test_keys(), "FAR"))
      << "a time after the recorded scan vouches for nothing";
}

// A recorded id stands for a file only while its identity is the recorded
// one and that was recorded clear of the timestamps' granularity: the file
// then cannot have been written since without another time. Each case
// changes the content behind the recorded identity (as an edit that keeps
// the size, in the same timestamp tick, would) and says whether the scan
// reads the file again.
struct IdentityCase {
  const char* name;
  std::int64_t scanned_after_ns;  // how long after the file's time the recorded scan began
  bool new_inode;                 // the edit replaced the file (same size and time)
  std::int64_t time_moved_ns;     // the edit left the time this far from the recorded one
  bool rewritten;                 // the run rewrote the path itself
  bool read_again;
  friend void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }
};

// LocalScanTest already derives from ::testing::Test, so just the parameter interface is added;
// TestWithParam would bring in Test a second time.
class LocalScanIdentityTest : public LocalScanTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(LocalScanIdentityTest, AnIdIsReusedOnlyForAFileNoEditCanHaveReachedUnseen) {
  const IdentityCase& c = GetParam();
  put("notes/a.md", "recorded text");
  const auto recorded_time = fs::last_write_time(tmp.path() / "notes/a.md");
  const std::int64_t mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::file_clock::to_sys(recorded_time).time_since_epoch())
                                    .count();
  // Passing the start time fixes the gap between the file's time and the recorded scan exactly,
  // without waiting for real seconds.
  const LocalScan first = scan(true, {}, mtime_ns + c.scanned_after_ns);
  const ScanEntry& seen = first.files.at("notes/a.md");
  ASSERT_EQ(seen.mtime_ns, mtime_ns);
  LocalIndex index;
  index.scanned_at_ns = first.started_ns;
  index.files["notes/a.md"] = IndexEntry{seen.id, seen.size, seen.mtime_ms, seen.mtime_ns, seen.inode};
  ASSERT_TRUE(save_local_index(tmp.path(), index));

  // The edit: the same size, and the time put back where it was (or nearly).
  if (c.new_inode) {
    // The rename puts another inode under the old name. The new text has 13 bytes, like "recorded
    // text", so the inode is what gives the edit away.
    put("notes/a.md.new", "an edit, same");
    fs::rename(tmp.path() / "notes/a.md.new", tmp.path() / "notes/a.md");
  } else {
    // Opening for both reading and writing does not truncate or replace the file, so inode and
    // size stay, and the 13 new bytes cover the 13 old ones.
    std::ofstream(tmp.path() / "notes/a.md", std::ios::in | std::ios::out | std::ios::binary) << "an edit, same";
  }
  // This comes after the edit because writing the file sets its time anew.
  fs::last_write_time(tmp.path() / "notes/a.md", recorded_time + std::chrono::nanoseconds(c.time_moved_ns));

  std::set<std::string> rewritten;
  if (c.rewritten) rewritten.insert("notes/a.md");
  const std::string id = scan(true, rewritten).files.at("notes/a.md").id;
  // The id tells what the scan did: that of the old text can come only from the index, that of the
  // new text only from reading the file.
  EXPECT_EQ(id, sync_object_id(test_keys(), c.read_again ? "an edit, same" : "recorded text"));
}

// The first case is the one where the old id is reused; each other case changes a single condition
// of it. A gap of 3 s is enough, while 1 s and exactly 2 s are not, so the scan must begin more
// than 2 s after the file's time.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalScanIdentityTest,
    ::testing::Values(IdentityCase{"RecordedClearOfTheTick", 3'000'000'000, false, 0, false, false},
                      IdentityCase{"RecordedWithinTheTick", 1'000'000'000, false, 0, false, true},
                      IdentityCase{"RecordedJustAtTheGranularity", 2'000'000'000, false, 0, false, true},
                      IdentityCase{"ReplacedByAnotherFile", 3'000'000'000, true, 0, false, true},
                      IdentityCase{"OneNanosecondLater", 3'000'000'000, false, 1, false, true},
                      IdentityCase{"RewrittenByTheRun", 3'000'000'000, false, 0, true, true}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

TEST_F(LocalScanTest, AnIndexWithoutIdentitiesHasEveryFileReadOnce) {
  put("notes/a.md", "current content");
  set_mtime_ms("notes/a.md", 1'700'000'000'000);
  LocalIndex index;
  // Size (15 bytes) and milliseconds match the file, and the recorded scan lies well after its
  // time. Just mtime_ns and the inode are left at their defaults, and the made-up id would show up
  // if the entry were used.
  index.files["notes/a.md"] = IndexEntry{"0123456789abcdef0123456789abcdef", 15, 1'700'000'000'000};
  index.scanned_at_ns = 1'800'000'000'000'000'000;
  ASSERT_TRUE(save_local_index(tmp.path(), index));
  EXPECT_EQ(scan().files.at("notes/a.md").id, sync_object_id(test_keys(), "current content"))
      << "an index of an older version records no inode";
}

TEST_F(LocalScanTest, FilesThatCannotBeReadAreReportedNotDropped) {
  put("notes/ok.md", "fine");
  fs::create_directories(tmp.path() / "elsewhere");
  // A link to a folder and a link to nothing both carry names that take part in sync but have no
  // content to read. Missing from both sets, they would look like deleted files.
  fs::create_symlink(tmp.path() / "elsewhere", tmp.path() / "notes" / "link.md");
  fs::create_symlink(tmp.path() / "missing", tmp.path() / "notes" / "dangling.md");
  LocalScan s = scan();
  EXPECT_TRUE(s.files.contains("notes/ok.md"));
  EXPECT_EQ(s.unreadable, (std::set<std::string>{"notes/dangling.md", "notes/link.md"}));
}

// A pipe in place of the index (waiting for a writer) would hold the run, and
// with it every later one: it is taken at once as no index.
TEST(LocalIndexFile, APipeInItsPlaceIsTheDefaultAtOnce) {
  test_support::TempDir tmp("sync-index");
  const fs::path file = tmp.path() / ".zindle-sync" / "index.json";
  fs::create_directories(file.parent_path());
  // Opening a pipe for reading normally blocks until a writer opens it too, and here none is
  // waiting.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const auto loaded = test_support::unless_held_by_pipe(file, [&] { return load_local_index(tmp.path()); });
  ASSERT_TRUE(loaded.has_value()) << "the load still waited for the pipe after 20 s";
  EXPECT_EQ(*loaded, LocalIndex{});
}

TEST(LocalIndexFile, RoundTripsAndFallsBackToTheDefault) {
  test_support::TempDir tmp("sync-index");
  LocalIndex index;
  index.device = "pc";
  // The entries go in as b, then a, and the file must list a first. The mtime of -1 must come back
  // unchanged.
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
  // Text that is not JSON, a missing version, an entry without size and time, and a repeated field
  // each discard the whole index; the parts that could be read are not kept.
  for (std::string_view broken : {"not json", R"({"files":{}})", R"({"version":1,"files":{"a":{"id":"x"}}})",
                                  R"({"version":1,"device":"a","device":"b"})"}) {
    test_support::write_text(file, broken);
    LocalIndex fallback = load_local_index(tmp.path());
    EXPECT_TRUE(fallback.files.empty() && fallback.device.empty() && fallback.version == 1) << broken;
  }
}

}  // namespace
}  // namespace zv::sync
