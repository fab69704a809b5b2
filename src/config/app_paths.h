// The configuration and data directories, resolved anew for every command.
#pragma once

#include <filesystem>

#include "core/app_error.h"

namespace zv::config {

struct AppPaths {
  std::filesystem::path config_dir;  // config.json, sync.json, updates/
  std::filesystem::path data_dir;    // notes/, metadata.json, images/, todos.json, ...
};

// Resolves both folders from the environment, the settings, the folder beside
// the executable and the user's folders; nothing is cached.
core::Result<AppPaths> resolve_data_dir();

}  // namespace zv::config
