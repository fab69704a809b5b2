// Assembly of the command table from the rows of each subsystem (one file
// per store or subsystem in app/commands/).
#pragma once

#include <type_traits>
#include <utility>

#include "app/command_table.h"
#include "platform/app_handle.h"
#include "platform/runtime.h"

namespace zv::app {

// Runs `work` on the runtime's blocking pool and gives its result (at once on
// the calling thread without an application): the body of an asynchronous row
// that waits on the keyring, the session bus or the network.
template <class F>
std::invoke_result_t<F> on_blocking_pool(platform::AppHandle* app, F&& work) {
  if (app == nullptr) return std::forward<F>(work)();
  return app->runtime().run_blocking(std::forward<F>(work));
}

// app_name, config_get, config_save, config_migrate_data_dir, ui_prefs_read, ui_prefs_write.
void register_config_commands(CommandTable& table);
// notes_* and categories_*.
void register_notes_commands(CommandTable& table);
// todos_list, todos_add, todos_update, todos_delete, todos_reorder.
void register_todo_commands(CommandTable& table);
// images_* and copy_background_image.
void register_image_commands(CommandTable& table);
// read_file_as_data_url, read_external_file, save_external_file and get_file_modified_time.
void register_file_commands(CommandTable& table);

// sync_status, sync_config_get, sync_config_save, sync_secrets_clear, sync_usage_get, sync_now,
// sync_test_connection.
void register_sync_commands(CommandTable& table);

// cloud_send_code, cloud_login, cloud_account, cloud_remove_device, cloud_rev,
// cloud_set_nickname, cloud_avatar_get, cloud_avatar_upload, cloud_logout.
void register_cloud_commands(CommandTable& table);

// The desktop rows: the start-up file, tile windows, their records and layers,
// the tile surfaces, window drags and open_note_in_editor.
void register_desktop_commands(CommandTable& table);

// update_status, update_check, update_download, update_install, update_cancel,
// update_install_prepare_report,
// update_settings_get/save and update_mirror_chyan_cdk_get/set/clear.
void register_update_commands(CommandTable& table);

// The whole table, built once at start-up.
CommandTable build_command_table();

}  // namespace zv::app
