// The user's well-known folders as the desktop names them (freedesktop
// user-dirs: XDG_DESKTOP_DIR in $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Desktop).
// Any thread; each call reads the configuration again.
#pragma once

#include <filesystem>
#include <optional>

#include "core/app_error.h"

namespace zv::platform {

// The Desktop folder (it need not exist); a framework error without a HOME.
core::Result<std::filesystem::path> desktop_dir();

}  // namespace zv::platform
