/*
 * The uninstall entry of an installed executable is found by reading what the registry tool
 * prints. find_uninstall_entry searches the uninstall roots in turn for the executable's name,
 * takes the first hit that fits the target, reads that key whole and checks it again.
 * parse_reg_query_output turns the printed text into keys and values, and the path helpers reduce
 * a value to an executable path and an install folder. Paths are compared as normalized text,
 * without consulting the disk.
 */
#include "updater/helper/registry.h"

#include <algorithm>
#include <cstdlib>

#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace zv::updater::helper {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) { return core::trim_unicode_whitespace(s); }

bool is_sep(char c) { return c == '\\' || c == '/'; }

std::string_view drop_trailing_seps(std::string_view s) {
  while (!s.empty() && is_sep(s.back())) s.remove_suffix(1);
  return s;
}

std::string strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

// Replaces %NAME% in one pass; a substituted value is not scanned again. With ROOT set to C:\W,
// "%ROOT%\a" becomes "C:\W\a". A variable that is unset or not valid UTF-8 stays as written,
// percent signs included.
std::string expand_environment(std::string_view data) {
  std::string out;
  for (;;) {
    const std::size_t open = data.find('%');
    if (open == std::string_view::npos) return out.append(data);
    out.append(data.substr(0, open));
    const std::size_t close = data.find('%', open + 1);
    // A "%" without a partner is ordinary text: "50% off" comes back unchanged.
    if (close == std::string_view::npos) return out.append(data.substr(open));
    const std::string name(data.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value != nullptr && core::is_valid_utf8(value)) {
      out.append(value);
    } else {
      out.append(data.substr(open, close - open + 1));
    }
    data.remove_prefix(close + 1);
  }
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return core::ascii_lower(a) == core::ascii_lower(b);
}

}  // namespace

std::string normalize_windows_path(std::string_view text) {
  std::string out = core::ascii_lower(text);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::vector<RegQueryKey> parse_reg_query_output(std::string_view output) {
  std::vector<RegQueryKey> keys;
  std::optional<RegQueryKey> open;
  while (!output.empty()) {
    const std::size_t nl = output.find('\n');
    std::string_view line = trim(output.substr(0, nl));
    output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
    if (line.empty()) continue;
    // A key line closes the key before it; the last key has no successor and is closed after the
    // loop.
    if (line.size() >= 5 && line.starts_with("HKEY_")) {
      if (open) keys.push_back(std::move(*open));
      open = RegQueryKey{std::string(line), {}};
      continue;
    }
    if (!open) continue;
    std::size_t marker = line.find("REG_EXPAND_SZ");
    std::size_t marker_len = 13;
    if (marker == std::string_view::npos) {
      marker = line.find("REG_SZ");
      marker_len = 6;
    }
    // A line with neither marker is dropped, so values of other types, such as REG_DWORD, do not
    // appear in the key.
    if (marker == std::string_view::npos) continue;
    const std::string_view before = trim(line.substr(0, marker));
    // The name is the last word before the type: in "DisplayIcon    REG_SZ    C:\App\a.exe" the
    // walk back stops at the start of DisplayIcon.
    std::size_t word = before.size();
    while (word > 0 && !is_space(before[word - 1])) --word;
    const std::string_view name = before.substr(word);
    const std::string_view data = trim(line.substr(marker + marker_len));
    if (name.empty() || data.empty()) continue;
    open->values.push_back(RegQueryValue{std::string(name), expand_environment(data)});
  }
  if (open) keys.push_back(std::move(*open));
  return keys;
}

std::string registry_value_path(std::string_view data) {
  std::string v = strip_quotes(trim(data));
  // Cuts an icon index: in "C:\App\a.exe,0" the match starts at the dot, and adding 4 keeps ".exe"
  // but not the comma. The position comes from the lower-cased copy, so it fits `v` only while
  // lower-casing keeps the length.
  if (const std::size_t at = core::ascii_lower(v).find(".exe,"); at != std::string::npos) v.resize(at + 4);
  return strip_quotes(v);
}

std::optional<std::string> last_path_component(std::string_view path) {
  path = drop_trailing_seps(path);
  const std::size_t at = path.find_last_of("\\/");
  const std::string_view last = at == std::string_view::npos ? path : path.substr(at + 1);
  if (last.empty()) return std::nullopt;
  return std::string(last);
}

// The value may name the executable or its folder: for a.exe, both "C:\App\a.exe" and "C:\App\"
// give "C:\App\a.exe". An empty value gives none.
std::optional<std::string> exe_path_from_value(std::string_view data, std::string_view exe_name) {
  const std::string v = registry_value_path(data);
  if (auto last = last_path_component(v); last && equals_ascii_nocase(*last, exe_name)) return v;
  if (v.empty()) return std::nullopt;
  const std::string_view trimmed = drop_trailing_seps(v);
  if (trimmed.empty()) return std::string(exe_name);
  return std::string(trimmed) + "\\" + std::string(exe_name);
}

// The counterpart for the folder: "C:\App\a.exe" gives "C:\App", and a value that does not end in
// the executable's name is taken as the folder itself. A bare "a.exe" has no folder and gives
// none.
std::optional<std::string> install_dir_from_value(std::string_view data, std::string_view exe_name) {
  const std::string v = registry_value_path(data);
  if (auto last = last_path_component(v); last && equals_ascii_nocase(*last, exe_name)) {
    const std::string_view trimmed = drop_trailing_seps(v);
    const std::size_t at = trimmed.find_last_of("\\/");
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(trimmed.substr(0, at));
  }
  return v;
}

// Either the executable path or the folder is enough, so an entry with the folder "C:/App" fits
// the target "c:\app\a.exe" whatever its executable path says.
bool uninstall_entry_matches_target(const UninstallEntry& entry, std::string_view target) {
  const std::string t = normalize_windows_path(target);
  const std::string_view trimmed = target;
  const std::size_t at = trimmed.find_last_of("\\/");
  std::optional<std::string> f;
  if (at != std::string_view::npos) f = normalize_windows_path(trimmed.substr(0, at));
  if (entry.exe_path && normalize_windows_path(*entry.exe_path) == t) return true;
  return entry.install_dir && f && normalize_windows_path(*entry.install_dir) == *f;
}

// Value names play no part here, since a hit is only a candidate; find_uninstall_entry picks
// values by name once it has read the whole key.
bool search_hit_matches_target(const RegQueryKey& key, std::string_view exe_name, std::string_view target) {
  UninstallEntry e{key.path, {}, {}, {}, {}};
  for (const RegQueryValue& v : key.values) {
    if (!e.exe_path) e.exe_path = exe_path_from_value(v.data, exe_name);
    if (!e.install_dir) e.install_dir = install_dir_from_value(v.data, exe_name);
  }
  return uninstall_entry_matches_target(e, target);
}

std::optional<UninstallEntry> find_uninstall_entry(const HelperPlatform& platform, std::string_view exe_name,
                                                   const std::filesystem::path& target_path) {
  const std::string target = target_path.string();
  auto query = [&](std::vector<std::string> args) -> std::optional<std::vector<RegQueryKey>> {
    // A tool that fails, exits with another code than 0 or prints invalid UTF-8 gives none, which
    // sends the loop below to the next root instead of ending the search.
    auto run = run_tool(platform.reg, args, true);
    if (!run || run->code != 0 || !core::is_valid_utf8(run->output)) return std::nullopt;
    return parse_reg_query_output(run->output);
  };
  for (std::string_view root : kUninstallRoots) {
    auto found = query({"query", std::string(root), "/s", "/f", std::string(exe_name)});
    if (!found) continue;
    const RegQueryKey* hit = nullptr;
    for (const RegQueryKey& k : *found) {
      if (search_hit_matches_target(k, exe_name, target)) {
        hit = &k;
        break;
      }
    }
    if (hit == nullptr) continue;
    // The search prints just what matched the executable's name, so the key is queried again to
    // get its other values, the uninstall commands among them.
    auto read = query({"query", hit->path});
    if (!read || read->empty()) continue;
    const RegQueryKey& key = read->front();
    UninstallEntry e{key.path, {}, {}, {}, {}};
    for (const RegQueryValue& v : key.values) {
      // Registry value names do not distinguish case, hence the lower-casing before the
      // comparisons.
      const std::string name = core::ascii_lower(v.name);
      if (name == "displayicon" || name == "installdir" || name == "installlocation") {
        if (!e.exe_path) e.exe_path = exe_path_from_value(v.data, exe_name);
        if (!e.install_dir) e.install_dir = install_dir_from_value(v.data, exe_name);
      } else if (name == "uninstallstring") {
        e.uninstall_string = v.data;
      } else if (name == "quietuninstallstring") {
        e.quiet_uninstall_string = v.data;
      }
    }
    if (!e.exe_path && e.install_dir) e.exe_path = *e.install_dir + "\\" + std::string(exe_name);
    // Checked again because the values chosen by name can differ from those the search matched. On
    // a mismatch the next root is tried, not a further hit below this one.
    if (uninstall_entry_matches_target(e, target)) return e;
  }
  return std::nullopt;
}

}  // namespace zv::updater::helper
