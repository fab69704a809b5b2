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
struct TodoRows : test_support::CommandRowsTest {
  void SetUp() override { register_todo_commands(table); }
};

TEST_F(TodoRows, TodoChangesEmitTodosChangedOnlyAfterSuccess) {
  const Answer added = call("todos_add", R"({"text":" milk ","date":null})");
  ASSERT_TRUE(added.ok) << added.body;
  auto todo = json::parse(added.body);
  ASSERT_TRUE(todo);
  // The text is trimmed before it is stored: " milk " becomes "milk".
  EXPECT_EQ(todo->find("text")->as_string(), "milk");
  EXPECT_EQ(app.event_lines(), std::vector<std::string>{"todos-changed null"});

  // Blanks alone leave nothing after trimming, so the body refuses them with a code.
  const Answer empty = call("todos_add", R"({"text":"  "})");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(json::parse(empty.body)->find("code")->as_string(), "todoTextEmpty");
  const Answer missing = call("todos_update", R"({"request":{}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(json::parse(missing.body)->is_string()) << "argument errors are JSON strings";
  // The id is present this time, so the refusal is due to "yes" not being a boolean.
  const Answer bad_request = call("todos_update", R"({"id":"x","request":{"done":"yes"}})");
  EXPECT_FALSE(bad_request.ok);
  EXPECT_EQ(app.event_lines().size(), 1u) << "failures emit nothing";

  const Answer reorder = call("todos_reorder", R"({"ids":["nobody"]})");
  EXPECT_TRUE(reorder.ok);
  EXPECT_EQ(reorder.body, "null");
  EXPECT_EQ(app.event_lines().size(), 2u) << "reorder emits also when nothing changed";

  const std::string id = todo->find("id")->as_string();
  EXPECT_TRUE(call("todos_update", R"({"id":")" + id + R"(","request":{"done":true}})").ok);
  EXPECT_TRUE(call("todos_delete", R"({"id":")" + id + R"("})").ok);
  // Add, reorder, update and delete make four; the three refused calls added none.
  EXPECT_EQ(app.event_lines().size(), 4u);
  EXPECT_EQ(call("todos_list", "{}").body, "[]");
}

}  // namespace
}  // namespace zv::app
