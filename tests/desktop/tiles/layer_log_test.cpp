// The layer log: a private file in the user's folder that never follows a
// link, stops growing past its limit and keeps page text on one line.
#include "desktop/tiles/layer_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/atomic_file.h"
#include "support/pipe_reads.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::desktop::tiles {
namespace {

TEST(LayerLog, LivesInTheRuntimeFolderElseTheCacheFolder) {
  test_support::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", "/run/user/7");
  EXPECT_EQ(layer_log_path(), std::filesystem::path("/run/user/7/zindle-layer.log"));
  env.set("XDG_RUNTIME_DIR", "relative");
  env.set("XDG_CACHE_HOME", "/home/u/.cache-x");
  EXPECT_EQ(layer_log_path(), std::filesystem::path("/home/u/.cache-x/zindle-layer.log"));
  env.set("XDG_CACHE_HOME", std::nullopt);
  env.set("HOME", "/home/u");
  EXPECT_EQ(layer_log_path(), std::filesystem::path("/home/u/.cache/zindle-layer.log"));
}

TEST(LayerLog, AppendsPrivateSingleLinesAndStopsPastTheLimit) {
  test_support::TempDir dir("layer-log");
  auto path = dir.path() / "zindle-layer.log";
  append_layer_log_to(path, "--- tile_paint label=tile-a stage=mount@5ms\n--- forged line\x07");
  append_layer_log_to(path, "second");
  EXPECT_EQ(*core::read_file(path), "--- tile_paint label=tile-a stage=mount@5ms\\n--- forged line\\u{7}\nsecond\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::filesystem::resize_file(path, kLayerLogLimit + 1);
  append_layer_log_to(path, "not written");
  EXPECT_EQ(std::filesystem::file_size(path), kLayerLogLimit + 1);
}

TEST(LayerLog, DoesNotFollowALink) {
  test_support::TempDir dir("layer-log");
  auto target = dir.path() / "target";
  ASSERT_TRUE(core::write_file_atomic(target, "keep\n"));
  auto link = dir.path() / "zindle-layer.log";
  std::filesystem::create_symlink(target, link);
  append_layer_log_to(link, "through the link");
  EXPECT_EQ(*core::read_file(target), "keep\n");
}

// The log lies in the user's runtime or cache folder: a pipe in its place (no
// one reading it) is not waited for, and nothing is written to it.
TEST(LayerLog, DoesNotWaitForAPipe) {
  test_support::TempDir dir("layer-log");
  auto pipe = dir.path() / "zindle-layer.log";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto appended = test_support::unless_held_by_pipe(pipe, [&] {
    append_layer_log_to(pipe, "into the pipe");
    return true;
  });
  ASSERT_TRUE(appended.has_value()) << "the append still waited for a reader of the pipe after 20 s";
  EXPECT_EQ(std::filesystem::symlink_status(pipe).type(), std::filesystem::file_type::fifo);
}

TEST(LayerLog, QuotesOptionalLabels) {
  EXPECT_EQ(debug_optional(std::nullopt), "None");
  EXPECT_EQ(debug_optional("tile-a"), "Some(\"tile-a\")");
  EXPECT_EQ(debug_optional("a\"b\\c\n"), "Some(\"a\\\"b\\\\c\\n\")");
}

}  // namespace
}  // namespace zv::desktop::tiles
