/*
 * Checks that a startup path set in the process is answered as a JSON string by the first command
 * that takes it, and that taking it clears it.
 */
#include <gtest/gtest.h>

#include "app/commands.h"
#include "desktop/startup_file.h"

namespace zv::app {
namespace {

std::string call(const CommandTable& table, const char* name) {
  Invocation inv;
  inv.command = name;
  inv.payload = json::Value::object();
  Answer a = table.find(name)->run(inv);
  EXPECT_TRUE(a.ok);
  return a.body;
}

TEST(DesktopRows, StartupFileIsHandedOutOnceThenNull) {
  CommandTable table;
  register_desktop_commands(table);
  EXPECT_EQ(call(table, "take_startup_file"), "null");
  // The path is shared by the process, not held by the table.
  desktop::set_startup_file("/home/u/笔记 1.md");
  EXPECT_EQ(call(table, "take_startup_file"), "\"/home/u/笔记 1.md\"");
  EXPECT_EQ(call(table, "take_startup_file"), "null");
}

}  // namespace
}  // namespace zv::app
