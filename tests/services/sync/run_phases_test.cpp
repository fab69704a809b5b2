// The phases of one run, each seen from a whole run over the in-memory store:
// the progress they report in their order, and a failed transfer, which ends
// the run where it happened and keeps what the earlier phases did.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "services/sync/crypto.h"
#include "services/sync/index.h"
#include "services/sync/manifest.h"
#include "services/sync/remote/memory_remote_store.h"
#include "services/sync/run.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zv::sync {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

class RunPhasesOnMemoryStore : public ::testing::Test {
 protected:
  struct Device {
    explicit Device(std::string name) : dir("sync-phases-" + name) {
      config = default_sync_config();
      config.device_name = std::move(name);
      config.kdf_iterations = 2;  // the derivation's cost is not under test here
    }
    test_support::TempDir dir;
    SyncConfig config;
    fs::path path(const std::string& rel) const { return dir.path() / rel; }
  };

  core::Result<SyncReport> run(const Device& d) {
    events.clear();
    return run_sync_with_store(store, SyncRequest{d.dir.path(), d.config, "", "phases passphrase",
                                                  [this](const SyncProgress& p) { events.push_back(line_of(p)); }});
  }
  static std::string line_of(const SyncProgress& p) {
    if (p.bytes_total > 0) return fmt::format("bytes {} {}/{}", p.name, p.bytes_done, p.bytes_total);
    return fmt::format("{} {}/{} {}", sync_phase_name(p.phase), p.current, p.total, p.name);
  }
  std::string object_of(std::string_view content) {
    auto kdf = parse_remote_kdf(store.files.at("kdf.json").content).value();
    return "objects/" + sync_object_id(derive_sync_key("phases passphrase", kdf.params).value(), content) + ".enc";
  }

  remote::test::MemoryRemoteStore store;
  Device a{"desk"}, b{"laptop"};
  std::vector<std::string> events;
};

TEST_F(RunPhasesOnMemoryStore, EachPhaseReportsItsStepsInTheRunsOrder) {
  write_text(a.path("notes/a_A.md"), "alpha");
  write_text(a.path("notes/b_B.md"), "beta");
  ASSERT_TRUE(run(a));
  EXPECT_EQ(events,
            (std::vector<std::string>{"connecting 0/0 ", "scanning 0/0 ", "scanning 0/0 ", "uploading 1/2 notes/a_A.md",
                                      "uploading 2/2 notes/b_B.md", "cleanup 0/0 ", "done 1/1 "}));

  write_text(
      b.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"laptop","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  ASSERT_TRUE(run(b));
  const std::string alpha = fmt::format("{}", store.files.at(object_of("alpha")).content.size());
  const std::string beta = fmt::format("{}", store.files.at(object_of("beta")).content.size());
  EXPECT_EQ(events,
            (std::vector<std::string>{"connecting 0/0 ", "scanning 0/0 ", "downloading 1/2 notes/a_A.md",
                                      "bytes notes/a_A.md " + alpha + "/" + alpha, "downloading 2/2 notes/b_B.md",
                                      "bytes notes/b_B.md " + beta + "/" + beta, "scanning 0/0 ",
                                      "uploading 1/1 todos.json", "cleanup 0/0 ", "done 1/1 "}));
  EXPECT_EQ(read_text(b.path("notes/b_B.md")), "beta");
}

TEST_F(RunPhasesOnMemoryStore, AFailedObjectUploadEndsTheRunBeforeTheCommit) {
  write_text(a.path("notes/a_A.md"), "alpha");
  ASSERT_TRUE(run(a));
  write_text(a.path("notes/b_B.md"), "beta");
  write_text(a.path("notes/c_C.md"), "gamma");
  store.log.clear();
  store.fail("put", object_of("gamma"), core::new_app_error("syncNetwork", "上传失败：断开"));
  auto failed = run(a);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "syncNetwork");
  EXPECT_FALSE(std::ranges::any_of(store.log, [](const std::string& l) { return l.starts_with("put manifest.enc"); }))
      << "no manifest names what did not arrive";
  EXPECT_EQ(load_local_index(a.dir.path()).files.count("notes/b_B.md"), 0u) << "the index stays the last run's";

  ASSERT_TRUE(run(a)) << "the next run sends both";
  ASSERT_TRUE(run(b));
  EXPECT_EQ(read_text(b.path("notes/c_C.md")), "gamma");
  EXPECT_EQ(read_text(b.path("notes/b_B.md")), "beta");
}

TEST_F(RunPhasesOnMemoryStore, AFailedDownloadEndsTheRunAndKeepsTheFilesTakenBeforeIt) {
  write_text(a.path("notes/a_A.md"), "alpha");
  write_text(a.path("notes/b_B.md"), "beta");
  ASSERT_TRUE(run(a));
  store.fail("get", object_of("beta"), core::new_app_error("syncNetwork", "下载失败：断开"));
  auto failed = run(b);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "syncNetwork");
  EXPECT_EQ(read_text(b.path("notes/a_A.md")), "alpha");
  EXPECT_FALSE(fs::exists(b.path("notes/b_B.md")));
  const LocalIndex index = load_local_index(b.dir.path());
  EXPECT_EQ(index.files.count("notes/a_A.md"), 1u) << "a download is recorded as the server's, not as an edit";

  auto report = run(b);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->downloaded, 1u);
  EXPECT_EQ(report->uploaded, 0u);
  EXPECT_TRUE(report->conflicts.empty());
  EXPECT_EQ(read_text(b.path("notes/b_B.md")), "beta");
}

// A run that finds nothing changed on either side writes nothing: no
// manifest, and not the local index either.
TEST_F(RunPhasesOnMemoryStore, ARunThatFindsNothingChangedLeavesTheIndexFileAsItWas) {
  write_text(a.path("notes/a_A.md"), "alpha");
  ASSERT_TRUE(run(a));
  ASSERT_TRUE(run(a)) << "this one takes in the manifest's tag, which a first commit does not get";
  const fs::path index_file = a.path(".zindle-sync/index.json");
  const std::string text = read_text(index_file);
  struct stat st_before {};
  ASSERT_EQ(::stat(index_file.c_str(), &st_before), 0);
  store.log.clear();
  auto report = run(a);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->uploaded + report->downloaded, 0u);
  struct stat st_after {};
  ASSERT_EQ(::stat(index_file.c_str(), &st_after), 0);
  EXPECT_EQ(st_after.st_ino, st_before.st_ino) << "the index was not written again";
  EXPECT_EQ(read_text(index_file), text);
  EXPECT_FALSE(std::ranges::any_of(store.log, [](const std::string& l) { return l.starts_with("put"); }));

  write_text(a.path("notes/a_A.md"), "alpha, edited");
  ASSERT_TRUE(run(a));
  ASSERT_EQ(::stat(index_file.c_str(), &st_after), 0);
  EXPECT_NE(st_after.st_ino, st_before.st_ino) << "a run that changed something records it";
}

// The object listing goes out while the local files are still scanned, as
// soon as one turns out new or edited, not after the scans. Taken by a run
// that uploads, it fails that run as a listing at its turn would; started
// and not needed, it is dropped, its failure unseen.
class RunPhasesObjectListing : public RunPhasesOnMemoryStore {
 protected:
  // The store's calls, with each progress event in its place among them.
  core::Result<SyncReport> run_logged(const Device& d) {
    store.log.clear();
    return run_sync_with_store(store, SyncRequest{d.dir.path(), d.config, "", "phases passphrase",
                                                  [this](const SyncProgress& p) { store.log.push_back(line_of(p)); }});
  }
  std::ptrdiff_t position(const std::string& line, int nth = 1) const {
    auto it = store.log.begin();
    for (int seen = 0; it != store.log.end(); ++it) {
      if (*it == line && ++seen == nth) break;
    }
    return it == store.log.end() ? -1 : it - store.log.begin();
  }
  static core::AppError listing_failure() { return core::new_app_error("syncNetwork", "列远端目录失败：断开"); }
};

TEST_F(RunPhasesObjectListing, IsAskedForDuringTheFirstScanOfARunThatUploads) {
  write_text(a.path("notes/a_A.md"), "alpha");
  ASSERT_TRUE(run(a));
  write_text(a.path("notes/a_A.md"), "alpha, edited");
  ASSERT_TRUE(run_logged(a));
  ASSERT_EQ(std::ranges::count(store.log, "list objects"), 1);
  EXPECT_GT(position("list objects"), position("scanning 0/0 "));
  EXPECT_LT(position("list objects"), position("get manifest.enc")) << "before the manifest the scan waits for";
  EXPECT_LT(position("list objects"), position("scanning 0/0 ", 2));
  ASSERT_TRUE(run(b));
  EXPECT_EQ(read_text(b.path("notes/a_A.md")), "alpha, edited");
}

TEST_F(RunPhasesObjectListing, ThatFailsFailsTheRunThatNeedsIt) {
  write_text(a.path("notes/a_A.md"), "alpha");
  ASSERT_TRUE(run(a));
  write_text(a.path("notes/b_B.md"), "beta");
  store.fail("list", "objects", listing_failure());
  auto failed = run_logged(a);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, listing_failure().code);
  EXPECT_EQ(failed.error().message, listing_failure().message);
  EXPECT_FALSE(std::ranges::any_of(store.log, [](const std::string& l) { return l.starts_with("put"); }))
      << "nothing is sent without the listing";
  EXPECT_EQ(load_local_index(a.dir.path()).files.count("notes/b_B.md"), 0u);

  ASSERT_TRUE(run(a)) << "the next run sends it";
  ASSERT_TRUE(run(b));
  EXPECT_EQ(read_text(b.path("notes/b_B.md")), "beta");
}

TEST_F(RunPhasesObjectListing, ThatFailsAndIsNotNeededLeavesARunThatChangesNothing) {
  ASSERT_TRUE(run(b)) << "b has synced, and listed the objects, before";
  write_text(a.path("notes/a_A.md"), "the same text");
  ASSERT_TRUE(run(a));
  // The same text written on b too: new to b's scan, already on the server.
  write_text(b.path("notes/a_A.md"), "the same text");
  store.fail("list", "objects", listing_failure());
  auto report = run_logged(b);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(std::ranges::count(store.log, "list objects"), 1) << "asked for when the scan met the new file";
  EXPECT_EQ(report->uploaded + report->downloaded + report->skipped_objects, 0u);
  EXPECT_TRUE(report->conflicts.empty());
  EXPECT_EQ(read_text(b.path("notes/a_A.md")), "the same text");
  EXPECT_EQ(load_local_index(b.dir.path()).files.count("notes/a_A.md"), 1u);
}

// Downloads are written beside their targets a few at a time before each is
// renamed into place: two files of one folder whose temporary names are the
// same (one stem, two extensions) must each get their own content.
TEST_F(RunPhasesOnMemoryStore, DownloadsWrittenTogetherKeepTheirOwnContent) {
  write_text(a.path("images/n1/p.png"), "the png's bytes");
  write_text(a.path("images/n1/p.jpg"), "the jpg's bytes");
  for (int i = 0; i < 12; ++i) write_text(a.path(fmt::format("notes/n{0}_N{0}.md", i)), fmt::format("note {}", i));
  ASSERT_TRUE(run(a));
  auto report = run(b);
  ASSERT_TRUE(report) << report.error().code << " " << report.error().message;
  EXPECT_EQ(report->downloaded, 14u);
  EXPECT_EQ(read_text(b.path("images/n1/p.png")), "the png's bytes");
  EXPECT_EQ(read_text(b.path("images/n1/p.jpg")), "the jpg's bytes");
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(read_text(b.path(fmt::format("notes/n{0}_N{0}.md", i))), fmt::format("note {}", i));
  for (const auto& e : fs::recursive_directory_iterator(b.dir.path())) {
    EXPECT_FALSE(e.path().string().ends_with(".zindle-sync-tmp")) << e.path();
  }
}

// Downloads go to the disk a batch at a time, one batch flushed while the
// next is fetched: a failed download keeps every file fetched before it,
// whichever batch it was in, and records them as the server's.
class RunPhasesDownloadFailure : public RunPhasesOnMemoryStore, public ::testing::WithParamInterface<int> {};

TEST_P(RunPhasesDownloadFailure, KeepsEveryFileFetchedBeforeIt) {
  const int failing = GetParam();
  auto rel = [](int i) { return fmt::format("notes/n{0:02}_N{0}.md", i); };
  for (int i = 0; i < 20; ++i) write_text(a.path(rel(i)), fmt::format("note {}", i));
  ASSERT_TRUE(run(a));
  store.fail("get", object_of(fmt::format("note {}", failing)), core::new_app_error("syncNetwork", "下载失败：断开"));
  auto failed = run(b);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "syncNetwork");
  const LocalIndex index = load_local_index(b.dir.path());
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(rel(i));
    EXPECT_EQ(fs::exists(b.path(rel(i))), i < failing);
    EXPECT_EQ(index.files.count(rel(i)), i < failing ? 1u : 0u);
  }
  for (const auto& e : fs::recursive_directory_iterator(b.dir.path())) {
    EXPECT_FALSE(e.path().string().ends_with(".zindle-sync-tmp")) << e.path();
  }
  auto report = run(b);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->downloaded, static_cast<std::uint64_t>(20 - failing));
  EXPECT_EQ(report->uploaded, 0u) << "nothing taken before the failure is sent back as an edit";
}

// In the first batch, in the second while the first is flushed, and in the
// third while the second is.
INSTANTIATE_TEST_SUITE_P(Batches, RunPhasesDownloadFailure, ::testing::Values(3, 12, 19));

}  // namespace
}  // namespace zv::sync
