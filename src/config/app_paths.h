// The configuration and data directories, resolved anew for every command.
//
// resolve_data_dir reads the environment, config.json and a few folders each
// time it runs; nothing is cached, so a changed environment or settings file
// counts at the next call. The only lasting effect of a resolution is the
// one-time copy of the legacy configuration folder zindle-vellix beside
// corvanta. Any thread may call these functions.
//
// Sources of the configuration directory: ZINDLE_VELLIX_CONFIG_DIR, else
// corvanta in the user's configuration folder ($XDG_CONFIG_HOME, default
// ~/.config), else corvanta in the current directory.
// Sources of the data directory, first that applies: ZINDLE_VELLIX_DATA_DIR;
// dataDir, then notesDir, of config.json (a missing folder gives way to a
// zindle or 素舟 folder beside the executable that holds metadata.json); the
// first legacy settings folder holding a config.json; 素舟 in the Documents
// folder (XDG_DOCUMENTS_DIR, default ~/Documents); data in the current directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace zv::config {

struct AppPaths {
  std::filesystem::path config_dir;  // config.json, sync.json, updates/
  std::filesystem::path data_dir;    // notes/, metadata.json, images/, todos.json, ...
};

inline constexpr std::string_view kConfigDirEnv = "ZINDLE_VELLIX_CONFIG_DIR";
inline constexpr std::string_view kDataDirEnv = "ZINDLE_VELLIX_DATA_DIR";
inline constexpr std::string_view kConfigFileName = "config.json";
inline constexpr std::string_view kMetadataFileName = "metadata.json";
// The marker carried over from legacy settings folders; never interpreted.
inline constexpr std::string_view kShortcutMarkerName = ".macos-shortcut-default-v3";

// Resolves both folders; nothing is cached.
core::Result<AppPaths> resolve_data_dir();
// The same with the folder of the running executable given (nullopt: none
// known); resolve_data_dir passes the folder of /proc/self/exe.
core::Result<AppPaths> resolve_data_dir(const std::optional<std::filesystem::path>& executable_dir);
// The configuration directory alone (the update state needs no more).
core::Result<std::filesystem::path> resolve_config_dir();

// The trimmed value of ZINDLE_VELLIX_CONFIG_DIR / ZINDLE_VELLIX_DATA_DIR when
// it is set, valid UTF-8 and not empty after trimming white space.
std::optional<std::string> directory_override(std::string_view variable);

// Settings folders of older installs, in the order they are tried:
// $HOME/Documents/素舟, $HOME/Library/Application Support/素舟.
std::vector<std::filesystem::path> legacy_settings_dirs();

// A legacy notes folder's data directory: the parent when the last component
// is exactly "notes", else the folder itself.
std::filesystem::path data_dir_from_notes_dir(std::string_view notes_dir);

// The two directory keys of config.json, read without the full record.
struct PartialConfig {
  std::optional<std::string> data_dir;
  std::optional<std::string> notes_dir;
};
// nullopt when the file is missing, unreadable, not UTF-8 or not a usable record.
std::optional<PartialConfig> read_partial_config(const std::filesystem::path& file);

// The folder of the running executable, when it can be found.
std::optional<std::filesystem::path> executable_dir();
// The user's configuration folder ($XDG_CONFIG_HOME when absolute, else $HOME/.config).
std::optional<std::filesystem::path> user_config_home();
// The user's Documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else $HOME/Documents).
std::optional<std::filesystem::path> user_documents_dir();

}  // namespace zv::config
