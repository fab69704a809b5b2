// The file commands' side of the file scope (platform/file_scope.h): the
// check that a path was handed over by the user, and the data directory's
// folders that are always in scope. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_error.h"
#include "platform/app_handle.h"

namespace zv::app {

// Nothing when the application's file scope holds `path`; otherwise (and
// without an application) AppError "fileNotAllowed" "不允许访问该文件：{path}".
// Touches no file but to resolve the path's links.
core::Status check_file_access(platform::AppHandle* app, std::string_view path);

// Adds images/ and backgrounds/ of the data directory, with everything below
// them, to the asset protocol's scope and to the file scope.
void allow_data_folders(platform::AppHandle& app, const std::filesystem::path& data_dir);

}  // namespace zv::app
