/*
 * Registers a command without arguments that hands the page the startup file's path.
 */
#include "app/commands.h"
#include "desktop/startup_file.h"

namespace zv::app {

void register_desktop_commands(CommandTable& table) {
  table.add_sync("take_startup_file", params(), [] { return desktop::take_startup_file_path(); });
}

}  // namespace zv::app
