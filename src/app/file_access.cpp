/*
 * Checks paths against the application's file scope and puts the data directory's picture folders
 * into it.
 */
#include "app/file_access.h"

#include <fmt/format.h>

namespace zv::app {

core::Status check_file_access(platform::AppHandle* app, std::string_view path) {
  if (app != nullptr && app->file_scope().is_allowed(std::filesystem::path(path))) return {};
  return std::unexpected(core::new_app_error("fileNotAllowed", fmt::format("不允许访问该文件：{}", path)));
}

void allow_data_folders(platform::AppHandle& app, const std::filesystem::path& data_dir) {
  // Each folder goes into two scopes: one serves the asset protocol, the other is the one
  // check_file_access asks.
  for (const char* folder : {"images", "backgrounds"}) {
    app.asset_scope().allow_directory(data_dir / folder, true);
    app.file_scope().allow_directory(data_dir / folder);
  }
}

}  // namespace zv::app
