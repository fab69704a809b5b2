/*
 * Saves a file outside the data folder through the external file commands, then reads it back as
 * text, as a modification time and as a data URL.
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
struct FileRows : test_support::CommandRowsTest {
  void SetUp() override { register_file_commands(table); }
};

TEST_F(FileRows, ExternalFileRowsWorkOnTheGivenPath) {
  const std::string path = (root / "outside" / "n.md").string();
  app.file_scope().allow_file(path);  // chosen in a save dialog
  const Answer saved = call("save_external_file", R"({"path":")" + path + R"(","content":"素\n"})");
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(call("read_external_file", R"({"path":")" + path + R"("})").body, "\"素\\n\"");
  const Answer time = call("get_file_modified_time", R"({"path":")" + path + R"("})");
  ASSERT_TRUE(time.ok);
  // The time is in milliseconds: 1e12 ms after 1970 falls in 2001, while a value in seconds would
  // be far smaller.
  EXPECT_GT(json::parse(time.body)->as_double(), 1e12);
  const Answer url = call("read_file_as_data_url", R"({"path":")" + path + R"("})");
  // The four bytes E7 B4 A0 0A encode as "57Sg" and "Cg==".
  EXPECT_EQ(url.body, "\"data:application/octet-stream;base64,57SgCg==\"");
}

}  // namespace
}  // namespace zv::app
