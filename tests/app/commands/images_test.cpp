/*
 * Checks the forms in which the image commands answer: raw bytes for a read, a count for pruning,
 * and a path as a JSON string. It also checks that a save without its note id header is refused.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/commands.h"
#include "support/command_rows.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;

// The rows against a temporary data directory chosen by the environment.
struct ImageRows : test_support::CommandRowsTest {
  void SetUp() override { register_image_commands(table); }
};

TEST_F(ImageRows, ImageRowsAnswerRawBytesCountsAndPaths) {
  fs::create_directories(root / "data" / "images" / "n1");
  std::ofstream(root / "data" / "images" / "n1" / "p.png", std::ios::binary) << "\x89PNG";
  const Answer read = call("images_read", R"({"noteId":"n1","relativePath":"images/n1/p.png"})");
  ASSERT_TRUE(read.ok) << read.body;
  // The byte 0x89 cannot stand alone in UTF-8 text, so the answer must be marked raw and not be
  // JSON.
  EXPECT_TRUE(read.raw);
  EXPECT_EQ(read.body, "\x89PNG");

  const Answer pruned = call("images_prune_orphans", "{}");
  ASSERT_TRUE(pruned.ok);
  // Nothing was pruned, so no change is announced.
  EXPECT_EQ(pruned.body, "0");
  EXPECT_TRUE(app.event_lines().empty());

  EXPECT_EQ(call("images_get_base_dir", "{}").body, json::to_string(json::Value((root / "data").string())));

  Invocation raw;
  raw.command = "images_save";
  // The payload is the image's bytes, not JSON, so the note id has to travel in a header.
  raw.payload = std::string("bytes");
  raw.app = &app;
  const Answer no_header = table.find("images_save")->run(raw);
  EXPECT_FALSE(no_header.ok);
  EXPECT_EQ(json::parse(no_header.body)->find("message")->as_string(), "missing x-note-id header");
}

}  // namespace
}  // namespace zv::app
