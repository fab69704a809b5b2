// Rows of the application-name and settings commands.
#include <string>

#include "app/commands.h"
#include "app/file_access.h"
#include "config/app_config.h"
#include "config/data_dir_move.h"
#include "config/settings_effects.h"
#include "config/settings_file.h"
#include "config/ui_language.h"
#include "config/ui_prefs.h"
#include "platform/app_handle.h"

namespace zv::app {

namespace {

// The settings as their reader takes them; refused when the background
// picture's path holds a NUL.
json::Result<config::AppConfig> app_config_arg(const json::Value& v) {
  auto settings = config::app_config_from_value(v);
  // The path is looked at only when the reader succeeded; a reader failure passes through as it
  // is. record::decode puts this message after "invalid args `config` for command `config_save`:
  // ".
  if (settings && holds_nul(settings->background_image_path)) {
    return std::unexpected(json::custom_error(v, std::string(kNulInPathReason)));
  }
  return settings;
}

}  // namespace

void register_config_commands(CommandTable& table) {
  // With an empty parameter list nothing of the payload is read, so even a raw body is accepted.
  table.add_sync("app_name", params(), []() -> Result<std::string> { return config::app_name(); });

  table.add_sync("config_get", params(), []() -> Result<config::AppConfig> { return config::config_get(); });

  table.add_sync(
      "config_save",
      params(app_handle{}, optional_managed<config::SettingsEffects>{},
             record<config::AppConfig>{"config", &app_config_arg},
             opt_record<std::vector<std::string>>{"keys", &json::read_string_list}),
      [](platform::AppHandle* app, const std::shared_ptr<config::SettingsEffects>& shell, config::AppConfig next,
         const std::optional<std::vector<std::string>>& keys) -> Result<config::AppConfig> {
        // `shell` may be null, as optional_managed accepts a missing state; the shared pointer
        // keeps the object alive during the call. Absent or null `keys` arrive as an empty
        // optional, which differs from an empty list.
        return config::config_save(app, shell.get(), std::move(next), keys);
      });

  table.add_sync("config_migrate_data_dir", params(app_handle{}, path_text{"newDataDir"}),
                 [](platform::AppHandle* app, const std::string& new_data_dir) -> Result<config::AppConfig> {
                   // The new folder is one the user picked in the folder dialog.
                   if (auto allowed = check_file_access(app, new_data_dir); !allowed) {
                     // A refused folder ends the call before anything is moved, and the AppError
                     // of the check is passed on unchanged.
                     return std::unexpected(allowed.error());
                   }
                   // Handed over as a callback, so that the move decides when folders are allowed
                   // and for which path.
                   auto allow_assets = [app](const std::filesystem::path& data_dir) {
                     if (app != nullptr) allow_data_folders(*app, data_dir);
                   };
                   return config::config_migrate_data_dir(app, new_data_dir, allow_assets);
                 });

  table.add_sync("ui_prefs_read", params(), []() -> Result<std::string> { return config::ui_prefs_read(); });

  // The argument must be a JSON string that contains the preferences text; an object under `json`
  // is rejected as a wrong type.
  table.add_sync("ui_prefs_write", params(text{"json"}),
                 [](const std::string& json_text) -> core::Status { return config::ui_prefs_write(json_text); });
}

}  // namespace zv::app
