// The file commands that take any path are the main window's alone.
#include "app/command_rights.h"

#include <gtest/gtest.h>

#include "app/commands.h"

namespace zv::app {
namespace {

TEST(CommandRights, FileCommandsThatTakeAnyPathBelongToTheMainWindow) {
  const CommandTable table = build_command_table();
  for (const char* command :
       {"read_external_file", "save_external_file", "read_file_as_data_url", "images_save_from_path",
        "notes_import_markdown", "notes_export_markdown", "take_startup_events"}) {
    // The right is looked up by name alone. This check ties each name to a real row, so that
    // renaming a command cannot leave the test guarding a name that no longer exists.
    EXPECT_NE(table.find(command), nullptr) << command << " is a command of this build";
    EXPECT_TRUE(app_command_allowed("main", command)) << command;
    // The near misses "Main" and "mainx" and the empty label show that the label is matched whole
    // and with its case.
    for (const char* other : {"tile-n1", "tile-todo", "notepad-1", "calendar-todo-editor", "reminder-picker",
                              "reminder-popup", "Main", "", "mainx"}) {
      EXPECT_FALSE(app_command_allowed(other, command)) << command << " from " << other;
    }
  }
  // Restricting the path commands must leave these open to other windows.
  for (const char* open : {"notes_get", "notes_update", "todos_list", "images_save", "config_get"}) {
    EXPECT_TRUE(app_command_allowed("tile-n1", open)) << open;
    EXPECT_TRUE(app_command_allowed("notepad-1", open)) << open;
  }
}

}  // namespace
}  // namespace zv::app
