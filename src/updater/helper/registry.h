// The application's entry in the Windows uninstall registry, found by running
// the registry tool (never through a command interpreter) and reading its
// text output as UTF-8: a search of each uninstall root for the executable's
// file name, then a read of the first key that points at the installed
// executable. The lookup never fails; output that is not UTF-8, a tool that
// does not start or exits non-zero skip that root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/helper/platform.h"

namespace zv::updater::helper {

inline constexpr std::string_view kUninstallRoots[] = {
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKCU\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

struct RegQueryValue {
  std::string name;
  std::string data;  // environment references expanded
  bool operator==(const RegQueryValue&) const = default;
};
struct RegQueryKey {
  std::string path;
  std::vector<RegQueryValue> values;
  bool operator==(const RegQueryKey&) const = default;
};

struct UninstallEntry {
  std::string key_path;
  std::optional<std::string> exe_path;
  std::optional<std::string> install_dir;
  std::optional<std::string> quiet_uninstall_string;
  std::optional<std::string> uninstall_string;
};

// "/" to "\" and ASCII letters lower-cased; nothing else changes.
std::string normalize_windows_path(std::string_view text);

std::vector<RegQueryKey> parse_reg_query_output(std::string_view output);
std::string registry_value_path(std::string_view data);
std::optional<std::string> last_path_component(std::string_view path);
std::optional<std::string> exe_path_from_value(std::string_view data, std::string_view exe_name);
std::optional<std::string> install_dir_from_value(std::string_view data, std::string_view exe_name);
bool uninstall_entry_matches_target(const UninstallEntry& entry, std::string_view target);
bool search_hit_matches_target(const RegQueryKey& key, std::string_view exe_name, std::string_view target);

std::optional<UninstallEntry> find_uninstall_entry(const HelperPlatform& platform, std::string_view exe_name,
                                                   const std::filesystem::path& target);

}  // namespace zv::updater::helper
