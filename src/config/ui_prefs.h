// ui-prefs.json: the web interface's preferences, kept in the data directory.
//
// The host stores the interface's JSON without interpreting it beyond two
// shape checks: a write must be JSON ("invalid-json") holding an object with
// a prefs member ("invalid-shape"); it is written as a document (members of
// every object sorted by name, pretty, final line feed). A read returns the
// file's text as it stands, or the default text when the file is missing or
// not JSON. No lock, no cache; any thread.
#pragma once

#include <string>
#include <string_view>

#include "config/app_paths.h"
#include "core/app_error.h"

namespace zv::config {

inline constexpr std::string_view kUiPrefsFileName = "ui-prefs.json";
inline constexpr std::string_view kDefaultUiPrefs = R"({"prefs":{}})";

core::Result<std::string> read_ui_prefs(const AppPaths& paths);
core::Status write_ui_prefs(const AppPaths& paths, std::string_view text);

// Command bodies: resolve_data_dir, then the operation.
core::Result<std::string> ui_prefs_read();
core::Status ui_prefs_write(std::string_view text);

}  // namespace zv::config
