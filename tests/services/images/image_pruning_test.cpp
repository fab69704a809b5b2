#include "services/images/image_pruning.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/file_text.h"
#include "support/pipe_reads.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// 2024-12-31T23:59:59.250Z
const Clock::time_point kNow = Clock::time_point{} + 1'735'689'599s + 250ms;
constexpr const char* kBatch = ".zindle-trash/orphan-images/20241231-235959";

struct PruneFixture : ::testing::Test {
  test_support::TempDir tmp{"prune"};
  fs::path root = tmp.path();
  config::AppPaths paths{root / "config", root / "data"};
  void SetUp() override { fs::create_directories(paths.data_dir); }

  fs::path put(const fs::path& relative, std::string_view bytes) {
    const fs::path p = paths.data_dir / relative;
    test_support::write_text(p, bytes);
    return p;
  }
  // A picture last modified `age` before kNow.
  fs::path picture(const fs::path& relative, Clock::duration age) {
    const fs::path p = put(relative, "img");
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>((kNow - age).time_since_epoch()).count();
    const struct timespec t { static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000) };
    const struct timespec times[2] = {t, t};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    return p;
  }
  bool batch_holds(const fs::path& relative) const { return fs::exists(paths.data_dir / kBatch / relative); }
};

struct FateCase {
  const char* label;
  Clock::duration age;
  const char* reference_file;  // relative to the data directory, or nullptr
  const char* reference_text;
  bool moved;
};

class OrphanFate : public PruneFixture, public ::testing::WithParamInterface<FateCase> {};

TEST_P(OrphanFate, DependsOnReferencesAndAge) {
  const FateCase& c = GetParam();
  put("notes/base.md", "# a note that mentions nothing\n");
  if (c.reference_file) put(c.reference_file, c.reference_text);
  const fs::path pic = picture("images/n1/p.png", c.age);
  picture("images/n1/keep.png", 0s);

  EXPECT_EQ(prune_orphan_images(paths, 7, kNow), c.moved ? 1u : 0u) << c.label;
  EXPECT_EQ(fs::exists(pic), !c.moved) << c.label;
  EXPECT_EQ(batch_holds("images/n1/p.png"), c.moved) << c.label;
}

constexpr auto kWeek = 7 * 24h;

INSTANTIATE_TEST_SUITE_P(
    Cases, OrphanFate,
    ::testing::Values(FateCase{"unreferenced eight days old moves", 8 * 24h, nullptr, nullptr, true},
                      FateCase{"unreferenced six days old stays", 6 * 24h, nullptr, nullptr, false},
                      FateCase{"exactly at the cutoff moves", kWeek, nullptr, nullptr, true},
                      FateCase{"a nanosecond after the cutoff stays", kWeek - 1ns, nullptr, nullptr, false},
                      FateCase{"mentioned by a note stays", 30 * 24h, "notes/job/x.md", "![](images/n1/p.png)", false},
                      FateCase{"mentioned by a trashed note stays", 30 * 24h, ".zindle-trash/files/t.md",
                               "images/n1/p.png", false},
                      FateCase{"mentioned by a sync backup stays", 30 * 24h, ".zindle-sync/trash/20240101/notes/b.md",
                               "<img src=\"images/n1/p.png\">", false},
                      FateCase{"reference in other letter case moves", 30 * 24h, "notes/c.md", "images/N1/p.png", true},
                      FateCase{"upper-case MD file is no reference", 30 * 24h, "notes/u.MD", "images/n1/p.png", true},
                      FateCase{"other files are no reference", 30 * 24h, "notes/x.txt", "images/n1/p.png", true}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A category folder may be a link, which the notes store follows: the notes
// in it keep their pictures. A loop of links ends the walk, not the run.
TEST_F(PruneFixture, NotesInLinkedFoldersKeepTheirPictures) {
  test_support::TempDir elsewhere{"prune-linked"};
  test_support::write_text(elsewhere.path() / "work/linked.md", "![](images/n1/p.png)");
  fs::create_directories(paths.data_dir / "notes");
  fs::create_directory_symlink(elsewhere.path() / "work", paths.data_dir / "notes/work");
  fs::create_directory_symlink(paths.data_dir / "notes", paths.data_dir / "notes/loop");
  fs::create_directory_symlink(elsewhere.path() / "work", elsewhere.path() / "work/again");
  put("notes/base.md", "# mentions nothing");
  const fs::path kept = picture("images/n1/p.png", 30 * 24h);
  const fs::path orphan = picture("images/n1/q.png", 30 * 24h);

  EXPECT_EQ(prune_orphan_images(paths, 7, kNow), 1u);
  EXPECT_TRUE(fs::exists(kept)) << "mentioned by a note in a linked folder";
  EXPECT_FALSE(fs::exists(orphan));
}

// A picture folder that is a link is none of the store's (the store reads and
// serves nothing through it): nothing is moved out of a folder it leads to,
// outside the data directory or to another note's pictures under a second name.
TEST_F(PruneFixture, APictureFolderThatIsALinkLosesNothingOfWhereItLeads) {
  test_support::TempDir elsewhere{"prune-outside"};
  const fs::path outside = elsewhere.path() / "photos/holiday.png";
  test_support::write_text(outside, "a photo of the user's own");
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>((kNow - 30 * 24h).time_since_epoch()).count();
  const struct timespec t { static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000) };
  const struct timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, outside.c_str(), times, 0), 0);
  put("notes/a.md", "![](images/n1/named.png)");
  const fs::path named = picture("images/n1/named.png", 30 * 24h);
  fs::create_directory_symlink(elsewhere.path() / "photos", paths.data_dir / "images/shared");
  fs::create_directory_symlink(paths.data_dir / "images/n1", paths.data_dir / "images/alias");
  const fs::path orphan = picture("images/n2/orphan.png", 30 * 24h);

  EXPECT_EQ(prune_orphan_images(paths, 7, kNow), 1u);
  EXPECT_TRUE(fs::exists(outside)) << "a file outside the data directory was moved";
  EXPECT_TRUE(fs::exists(named)) << "a note's picture was moved under the name of a link to its folder";
  EXPECT_TRUE(fs::is_symlink(paths.data_dir / "images/shared"));
  EXPECT_TRUE(batch_holds("images/n2/orphan.png"));
  EXPECT_FALSE(fs::exists(orphan));
}

// A note file that another program swaps for a pipe, also between the walk's
// look at it and its read, is not waited for: the note's name takes the
// note's and a pipe's file in turn while the pictures are pruned again and
// again.
TEST_F(PruneFixture, ANoteSwappedForAPipeIsNotWaitedFor) {
  const fs::path note = put("notes/a.md", "![](images/n1/p.png)");
  const fs::path kept = paths.data_dir / "notes" / "a.kept";
  fs::create_hard_link(note, kept);
  const fs::path pipe = paths.data_dir / "notes" / "a.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path pic = picture("images/n1/p.png", 30 * 24h);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    std::error_code ec;
    while (!stop) {
      for (const fs::path* from : {&pipe, &kept}) {
        fs::create_hard_link(*from, paths.data_dir / "next", ec);
        fs::rename(paths.data_dir / "next", note, ec);
      }
    }
  });
  const auto moved = test_support::unless_held_by_pipe(pipe, [&] {
    std::uint32_t total = 0;
    for (int i = 0; i < 500; ++i) {
      const auto started = std::chrono::steady_clock::now();
      total += prune_orphan_images(paths, 7, kNow);
      if (std::chrono::steady_clock::now() - started > 5s) break;  // held by the pipe, then let go
    }
    return total;
  });
  stop = true;
  swapper.join();
  ASSERT_TRUE(moved.has_value()) << "the pruning still waited for the pipe after 20 s";
  EXPECT_EQ(*moved, 0u) << "the only note, unread or mentioning it, leaves the picture";
  EXPECT_TRUE(fs::exists(pic));
}

TEST_F(PruneFixture, WithoutAnImagesFolderNothingIsCreated) {
  put("notes/a.md", "text");
  EXPECT_EQ(prune_orphan_images(paths, 7, kNow), 0u);
  EXPECT_FALSE(fs::exists(paths.data_dir / ".zindle-trash"));
}

TEST_F(PruneFixture, BlankNotesMoveNothingEvenWhenEverythingIsOld) {
  put("notes/a.md", " \n\t");
  const fs::path pic = picture("images/n1/p.png", 365 * 24h);
  EXPECT_EQ(prune_orphan_images(paths, 7, kNow), 0u);
  EXPECT_TRUE(fs::exists(pic));
  fs::remove(paths.data_dir / "notes/a.md");
  EXPECT_EQ(prune_orphan_images(paths, 7, kNow), 0u) << "no note file at all";
  EXPECT_TRUE(fs::exists(pic));
}

TEST_F(PruneFixture, MovesIntoOneDatedBatchAndRemovesEmptiedNoteFolders) {
  put("notes/a.md", "images/n2/kept.png");
  picture("images/n1/a.png", 10 * 24h);
  picture("images/n1/b.gif", 10 * 24h);
  picture("images/n2/c.png", 10 * 24h);
  picture("images/n2/kept.png", 10 * 24h);
  fs::create_directories(paths.data_dir / "images/empty-note");
  const fs::path loose = picture("images/loose.png", 100 * 24h);
  picture("images/n3/deeper/d.png", 100 * 24h);

  EXPECT_EQ(prune_orphan_images(paths, 7, kNow), 3u);
  EXPECT_TRUE(batch_holds("images/n1/a.png"));
  EXPECT_TRUE(batch_holds("images/n1/b.gif"));
  EXPECT_TRUE(batch_holds("images/n2/c.png"));
  EXPECT_FALSE(fs::exists(paths.data_dir / "images/n1")) << "emptied by the moves";
  EXPECT_FALSE(fs::exists(paths.data_dir / "images/empty-note")) << "empty folders go when anything moved";
  EXPECT_TRUE(fs::exists(paths.data_dir / "images/n2/kept.png"));
  EXPECT_TRUE(fs::exists(loose)) << "files directly in images/ are never touched";
  EXPECT_TRUE(fs::exists(paths.data_dir / "images/n3/deeper/d.png")) << "deeper folders are never touched";
}

TEST_F(PruneFixture, NothingMovedLeavesEmptyFoldersAndNoBatch) {
  put("notes/a.md", "images/n1/p.png");
  picture("images/n1/p.png", 30 * 24h);
  fs::create_directories(paths.data_dir / "images/empty-note");
  EXPECT_EQ(prune_orphan_images(paths, 7, kNow), 0u);
  EXPECT_TRUE(fs::exists(paths.data_dir / "images/empty-note"));
  EXPECT_FALSE(fs::exists(paths.data_dir / kBatch));
}

TEST_F(PruneFixture, ZeroDaysCountsAsOne) {
  put("notes/a.md", "x");
  const fs::path young = picture("images/n1/young.png", 23h);
  picture("images/n1/old.png", 25h);
  EXPECT_EQ(prune_orphan_images(paths, 0, kNow), 1u);
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(batch_holds("images/n1/old.png"));
}

TEST_F(PruneFixture, AHugeRetentionMovesOnlyFilesFromBefore1970) {
  put("notes/a.md", "x");
  const fs::path recent = picture("images/n1/recent.png", 3650 * 24h);
  EXPECT_EQ(prune_orphan_images(paths, 4'000'000'000u, kNow), 0u);
  EXPECT_TRUE(fs::exists(recent));
}

// A time past 2262 lies beyond the nanoseconds of 64 bits, not before the cutoff.
TEST_F(PruneFixture, APictureDatedPast2262IsYoung) {
  put("notes/a.md", "x");
  const fs::path far = put("images/n1/far.png", "img");
  const struct timespec times[2] = {{10'413'792'000, 0}, {10'413'792'000, 0}};  // 2300-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, far.c_str(), times, 0), 0);
  EXPECT_EQ(prune_orphan_images(paths, 7, kNow), 0u);
  EXPECT_TRUE(fs::exists(far));
}

using RecordingApp = test_support::RecordingApp;

TEST_F(PruneFixture, StartupTaskEmitsTheCountOnlyWhenSomethingMoved) {
  put("notes/a.md", "x");
  // The task uses the real clock: these pictures are old by any clock.
  const auto old = [&](const fs::path& rel) {
    const fs::path p = put(rel, "img");
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  old("images/n1/a.png");
  old("images/n1/b.png");
  const auto resolve = [this]() -> core::Result<config::AppPaths> { return paths; };

  RecordingApp app;
  prune_images_task(app, 0ms, resolve);
  ASSERT_EQ(app.event_lines().size(), 1u);
  EXPECT_EQ(app.event_lines()[0], "images-pruned 2");

  RecordingApp quiet;
  prune_images_task(quiet, 0ms, resolve);
  EXPECT_TRUE(quiet.event_lines().empty()) << "nothing left to move";
  prune_images_task(quiet, 0ms, []() -> core::Result<config::AppPaths> {
    return std::unexpected(core::new_app_error("path", "none"));
  });
  EXPECT_TRUE(quiet.event_lines().empty());
}

}  // namespace
}  // namespace zv::services
