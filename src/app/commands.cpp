/*
 * Builds the command table by passing one CommandTable through each subsystem's register function;
 * a name added twice keeps the later row.
 */
#include "app/commands.h"

namespace zv::app {

CommandTable build_command_table() {
  CommandTable table;
  register_config_commands(table);
  register_notes_commands(table);
  register_todo_commands(table);
  register_image_commands(table);
  register_file_commands(table);
  register_desktop_commands(table);
  register_sync_commands(table);
  register_cloud_commands(table);
  register_update_commands(table);
  return table;
}

}  // namespace zv::app
