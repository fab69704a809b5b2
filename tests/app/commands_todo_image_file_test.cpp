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
struct TodoImageFileRows : test_support::CommandRowsTest {
  void SetUp() override { register_todo_image_file_commands(table); }
};

TEST_F(TodoImageFileRows, TodoChangesEmitTodosChangedOnlyAfterSuccess) {
  const Answer added = call("todos_add", R"({"text":" milk ","date":null})");
  ASSERT_TRUE(added.ok) << added.body;
  auto todo = json::parse(added.body);
  ASSERT_TRUE(todo);
  // The text is stored trimmed, which is also why a text of blanks alone counts as empty further
  // down.
  EXPECT_EQ(todo->find("text")->as_string(), "milk");
  EXPECT_EQ(app.event_lines(), std::vector<std::string>{"todos-changed null"});

  const Answer empty = call("todos_add", R"({"text":"  "})");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(json::parse(empty.body)->find("code")->as_string(), "todoTextEmpty");
  // The id is missing, so the call fails while its arguments are read and answers a plain string
  // instead of an object with a code.
  const Answer missing = call("todos_update", R"({"request":{}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(json::parse(missing.body)->is_string()) << "argument errors are JSON strings";
  const Answer bad_request = call("todos_update", R"({"id":"x","request":{"done":"yes"}})");
  EXPECT_FALSE(bad_request.ok);
  // Still the one event from the first add, after three failed calls.
  EXPECT_EQ(app.event_lines().size(), 1u) << "failures emit nothing";

  const Answer reorder = call("todos_reorder", R"({"ids":["nobody"]})");
  EXPECT_TRUE(reorder.ok);
  EXPECT_EQ(reorder.body, "null");
  EXPECT_EQ(app.event_lines().size(), 2u) << "reorder emits also when nothing changed";

  const std::string id = todo->find("id")->as_string();
  EXPECT_TRUE(call("todos_update", R"({"id":")" + id + R"(","request":{"done":true}})").ok);
  EXPECT_TRUE(call("todos_delete", R"({"id":")" + id + R"("})").ok);
  // One event each for the add, the reorder, the update and the delete makes four.
  EXPECT_EQ(app.event_lines().size(), 4u);
  EXPECT_EQ(call("todos_list", "{}").body, "[]");
}

TEST_F(TodoImageFileRows, ImageRowsAnswerRawBytesCountsAndPaths) {
  fs::create_directories(root / "data" / "images" / "n1");
  std::ofstream(root / "data" / "images" / "n1" / "p.png", std::ios::binary) << "\x89PNG";
  const Answer read = call("images_read", R"({"noteId":"n1","relativePath":"images/n1/p.png"})");
  ASSERT_TRUE(read.ok) << read.body;
  // The raw flag marks the body as bytes to pass on unchanged; this file starts with 0x89, which
  // is not valid UTF-8 on its own.
  EXPECT_TRUE(read.raw);
  EXPECT_EQ(read.body, "\x89PNG");

  const Answer pruned = call("images_prune_orphans", "{}");
  ASSERT_TRUE(pruned.ok);
  EXPECT_EQ(pruned.body, "0");
  EXPECT_TRUE(app.event_lines().empty());

  // The expected path goes through the JSON writer as well, so that quoting and escaping match.
  EXPECT_EQ(call("images_get_base_dir", "{}").body, json::to_string(json::Value((root / "data").string())));

  // Built by hand because the payload is raw bytes rather than JSON. The note id has to come from
  // a header, and none is set here.
  Invocation raw;
  raw.command = "images_save";
  raw.payload = std::string("bytes");
  raw.app = &app;
  const Answer no_header = table.find("images_save")->run(raw);
  EXPECT_FALSE(no_header.ok);
  EXPECT_EQ(json::parse(no_header.body)->find("message")->as_string(), "missing x-note-id header");
}

TEST_F(TodoImageFileRows, ExternalFileRowsWorkOnTheGivenPath) {
  const std::string path = (root / "outside" / "n.md").string();
  app.file_scope().allow_file(path);  // chosen in a save dialog
  const Answer saved = call("save_external_file", R"({"path":")" + path + R"(","content":"素\n"})");
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(call("read_external_file", R"({"path":")" + path + R"("})").body, "\"素\\n\"");
  const Answer time = call("get_file_modified_time", R"({"path":")" + path + R"("})");
  ASSERT_TRUE(time.ok);
  // The time is in milliseconds since the epoch: a present-day value is above 1e12, while the same
  // time in seconds would be near 1.7e9 and fail.
  EXPECT_GT(json::parse(time.body)->as_double(), 1e12);
  const Answer url = call("read_file_as_data_url", R"({"path":")" + path + R"("})");
  // The four bytes E7 B4 A0 0A, the character and its newline, encode to 57SgCg==. The .md file
  // gets the general binary type.
  EXPECT_EQ(url.body, "\"data:application/octet-stream;base64,57SgCg==\"");
}

}  // namespace
}  // namespace zv::app
