// Rows of the external-file commands: the files outside the store that the
// editor opens, saves and watches, and a file read as a data URL (the account
// page's avatar). Each refuses a path outside the application's file scope
// before touching it, and otherwise works on the path as given.
#include <string>

#include "app/commands.h"
#include "app/file_access.h"
#include "platform/app_handle.h"
#include "services/files/external_files.h"
#include "services/images/image_store.h"

namespace zv::app {

using core::Status;

void register_file_commands(CommandTable& table) {
  table.add_sync("read_file_as_data_url", params(app_handle{}, path_text{"path"}),
                 [](platform::AppHandle* app, const std::string& path) -> Result<std::string> {
                   if (auto allowed = check_file_access(app, path); !allowed) return std::unexpected(allowed.error());
                   return services::read_file_as_data_url(path);
                 });

  table.add_sync("read_external_file", params(app_handle{}, path_text{"path"}),
                 [](platform::AppHandle* app, const std::string& path) -> Result<std::string> {
                   if (auto allowed = check_file_access(app, path); !allowed) return std::unexpected(allowed.error());
                   return services::read_external_file(path);
                 });

  table.add_sync("save_external_file", params(app_handle{}, path_text{"path"}, text{"content"}),
                 [](platform::AppHandle* app, const std::string& path, const std::string& content) -> Status {
                   if (auto allowed = check_file_access(app, path); !allowed) return allowed;
                   return services::save_external_file(path, content);
                 });

  table.add_sync("get_file_modified_time", params(app_handle{}, path_text{"path"}),
                 [](platform::AppHandle* app, const std::string& path) -> Result<double> {
                   if (auto allowed = check_file_access(app, path); !allowed) return std::unexpected(allowed.error());
                   return services::get_file_modified_time(path);
                 });
}

}  // namespace zv::app
