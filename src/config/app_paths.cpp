/*
 * Works out the configuration folder first and the data folder second, because config.json in the
 * former may name the latter. resolve_data_dir tries its sources in a fixed order and returns at
 * the first that answers. The helpers turn environment text, user-dirs.dirs and JSON into optional
 * paths, and an unusable source mostly gives nullopt, so control falls to the next one. An error
 * comes back when the current directory is needed and cannot be read. Nothing is remembered in
 * memory, but resolve_config_dir may copy a folder on disk, so a lookup can write.
 */
#include "config/app_paths.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/json/json.h"
#include "core/paths.h"
#include "core/text/utf8.h"

namespace zv::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kConfigFolderName = "corvanta";
constexpr std::string_view kLegacyConfigFolderName = "zindle-vellix";
constexpr std::string_view kDataFolderName = "素舟";
constexpr std::string_view kPortableFolderName = "zindle";
constexpr std::string_view kLastResortFolderName = "data";

// The variable's value when it is set and valid UTF-8 (empty included).
std::optional<std::string> env_text(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  // Bytes that are not UTF-8 count as an unset variable, so callers fall back to their next source
  // instead of failing.
  if (!core::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<fs::path> home_dir() {
  auto home = env_text("HOME");
  // An empty HOME counts as none here, otherwise the joined paths would become relative to the
  // current directory.
  if (!home || home->empty()) return std::nullopt;
  return fs::path(*home);
}

core::Result<fs::path> current_dir() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return cwd;
}

// A named folder that is missing gives way to a portable folder beside the
// executable that holds metadata.json.
fs::path apply_existence_rule(const fs::path& named, const std::optional<fs::path>& exe_dir) {
  if (core::path_exists(named)) return named;
  if (exe_dir && !exe_dir->empty()) {
    // The order matters: when both portable folders hold metadata.json, zindle wins over 素舟.
    for (std::string_view name : {kPortableFolderName, kDataFolderName}) {
      const fs::path candidate = *exe_dir / fs::path(std::string(name));
      if (core::path_exists(candidate / kMetadataFileName)) return candidate;
    }
  }
  // With no portable folder to take over, the missing folder is still the answer; it is not
  // created here.
  return named;
}

// Value of one line of user-dirs.dirs: "$HOME/Docs" or "/abs/path", quoted,
// with backslash escapes.
std::optional<fs::path> user_dirs_value(std::string_view raw) {
  std::string value;
  std::string_view v = raw;
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
  // The length check keeps a lone quote from serving as both the opening and the closing one.
  bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
  if (quoted) v = v.substr(1, v.size() - 2);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A backslash yields the character after it; one at the very end has nothing to escape and is
    // kept as it is.
    if (v[i] == '\\' && i + 1 < v.size()) {
      value.push_back(v[++i]);
    } else {
      value.push_back(v[i]);
    }
  }
  constexpr std::string_view kHome = "$HOME";
  // $HOME must end the value or be followed by a slash, so a longer name such as $HOMEDIR is not
  // expanded.
  if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    std::string rest = value.substr(kHome.size());
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    // The leading slashes had to go first, since joining an absolute path would discard the home
    // folder. With HOME=/home/u, "$HOME/Docs" leaves rest as Docs and gives /home/u/Docs.
    return rest.empty() ? *home : *home / rest;
  }
  if (value.starts_with('/')) return fs::path(value);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> directory_override(std::string_view variable) {
  auto text = env_text(variable);
  if (!text) return std::nullopt;
  std::string_view trimmed = core::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<fs::path> user_config_home() {
  // A relative XDG_CONFIG_HOME is ignored, so the result does not shift with the current
  // directory.
  if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return fs::path(*xdg);
  }
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> user_documents_dir() {
  if (auto config_home = user_config_home()) {
    if (auto text = core::read_regular_file(*config_home / "user-dirs.dirs")) {
      std::optional<fs::path> found;
      std::string_view rest = *text;
      constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
      while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.starts_with(kKey)) continue;
        // The last usable entry wins; a later one that is relative or otherwise unusable leaves
        // the earlier result standing.
        if (auto value = user_dirs_value(line.substr(kKey.size()))) found = std::move(value);
      }
      if (found) return found;
    }
  }
  if (auto home = home_dir()) return *home / "Documents";
  return std::nullopt;
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::vector<fs::path> legacy_settings_dirs() {
  std::vector<fs::path> out;
  // Taken when set, also when empty.
  if (auto home = env_text("HOME")) {
    const fs::path base(*home);
    // With HOME set but empty, base is empty and these become relative paths, looked up from the
    // current directory.
    out.push_back(base / "Documents" / fs::path(std::string(kDataFolderName)));
    out.push_back(base / "Library" / "Application Support" / fs::path(std::string(kDataFolderName)));
  }
  return out;
}

fs::path data_dir_from_notes_dir(std::string_view notes_dir) {
  fs::path p{std::string(notes_dir)};
  std::string text = p.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path trimmed(text);
  // Trailing slashes are cut first because they would make filename() empty: /a/notes/ becomes
  // /a/notes and gives /a. A bare "notes" has no parent and is returned unchanged.
  if (trimmed.filename() == "notes" && trimmed.has_parent_path()) return trimmed.parent_path();
  return p;
}

std::optional<PartialConfig> read_partial_config(const fs::path& file) {
  // Read by every resolution of the data directory: a pipe or a device in its
  // place is unusable settings at once.
  auto text = core::read_regular_file(file);
  if (!text || !core::is_valid_utf8(*text)) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  // A present key must hold text or null; null means absent.
  auto take = [](const json::Value& v, std::optional<std::string>& slot) -> bool {
    // Null leaves the slot empty but is accepted; another type makes the whole record unusable.
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    slot = v.as_string();
    return true;
  };
  PartialConfig out;
  if (value->is_object()) {
    bool seen_data = false, seen_notes = false;
    for (const json::Member& m : value->as_object()) {
      bool* seen = nullptr;
      std::optional<std::string>* slot = nullptr;
      if (m.key == "dataDir") {
        seen = &seen_data;
        slot = &out.data_dir;
      } else if (m.key == "notesDir") {
        seen = &seen_notes;
        slot = &out.notes_dir;
      } else {
        continue;
      }
      // The flag, not the slot, detects a repeated key, because a first occurrence holding null
      // leaves the slot empty.
      if (*seen) return std::nullopt;
      *seen = true;
      if (!take(m.value, *slot)) return std::nullopt;
    }
    return out;
  }
  if (value->is_array()) {
    const json::Array& a = value->as_array();
    // The array form is positional, dataDir then notesDir, and needs exactly these two elements.
    if (a.size() != 2) return std::nullopt;
    if (!take(a[0], out.data_dir) || !take(a[1], out.notes_dir)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

core::Result<fs::path> resolve_config_dir() {
  if (auto override_dir = directory_override(kConfigDirEnv)) return fs::path(*override_dir);
  fs::path base;
  if (auto config_home = user_config_home()) {
    base = *config_home;
  } else {
    auto cwd = current_dir();
    if (!cwd) return std::unexpected(cwd.error());
    base = *cwd;
  }
  const fs::path config_dir = base / kConfigFolderName;
  const fs::path legacy_dir = base / kLegacyConfigFolderName;
  // The copy runs only while the new folder is absent, so existing settings are not overwritten.
  // The legacy folder stays in place, and a failed copy is logged without failing the resolution.
  if (!core::path_exists(config_dir) && core::path_exists(legacy_dir)) {
    if (auto copied = core::copy_dir_recursive(legacy_dir, config_dir)) {
      fmt::print(stderr, "migrated legacy config dir {} -> {}\n", core::path_text(legacy_dir),
                 core::path_text(config_dir));
    } else {
      fmt::print(stderr, "failed to migrate legacy config dir: {}\n", copied.error().message);
    }
  }
  return config_dir;
}

core::Result<AppPaths> resolve_data_dir() { return resolve_data_dir(executable_dir()); }

core::Result<AppPaths> resolve_data_dir(const std::optional<fs::path>& exe_dir) {
  auto config_dir = resolve_config_dir();
  if (!config_dir) return std::unexpected(config_dir.error());
  auto paths = [&](fs::path data_dir) { return AppPaths{*config_dir, std::move(data_dir)}; };

  if (auto override_dir = directory_override(kDataDirEnv)) return paths(fs::path(*override_dir));

  if (auto partial = read_partial_config(*config_dir / kConfigFileName)) {
    // dataDir beats notesDir. When the file is unusable or has neither, the search goes on to the
    // legacy folders.
    if (partial->data_dir) return paths(apply_existence_rule(fs::path(*partial->data_dir), exe_dir));
    if (partial->notes_dir) return paths(apply_existence_rule(data_dir_from_notes_dir(*partial->notes_dir), exe_dir));
  }

  for (const fs::path& legacy : legacy_settings_dirs()) {
    const fs::path file = legacy / kConfigFileName;
    if (!core::path_exists(file)) continue;
    auto partial = read_partial_config(file);
    if (partial && partial->data_dir) return paths(fs::path(*partial->data_dir));
    if (partial && partial->notes_dir) return paths(data_dir_from_notes_dir(*partial->notes_dir));
    // The first legacy folder with a config.json ends the search: if that file names no directory
    // or cannot be read, the folder itself is the data directory.
    return paths(legacy);
  }

  if (auto documents = user_documents_dir()) return paths(*documents / fs::path(std::string(kDataFolderName)));

  auto cwd = current_dir();
  if (!cwd) return std::unexpected(cwd.error());
  return paths(*cwd / kLastResortFolderName);
}

}  // namespace zv::config
