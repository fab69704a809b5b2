/*
 * Finds the user's desktop folder by scanning user-dirs.dirs line by line and resolving the value
 * of its desktop entry against HOME. A file that cannot be read counts as empty, and without a
 * usable entry the answer is Desktop under HOME.
 */
#include "platform/user_dirs.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/atomic_file.h"

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

// A value of user-dirs.dirs: "$HOME/Name" or an absolute path, in double quotes.
std::optional<fs::path> user_dir_value(std::string_view value, const fs::path& home) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  if (value == "$HOME") return home;
  // Dropping the six characters of "$HOME/" leaves a relative name, so "$HOME/Desk" with home
  // /home/u gives /home/u/Desk.
  if (value.starts_with("$HOME/")) return home / std::string(value.substr(6));
  if (value.starts_with("/")) return fs::path(std::string(value));
  return std::nullopt;
}

}  // namespace

core::Result<fs::path> desktop_dir() {
  const char* home_env = std::getenv("HOME");
  if (home_env == nullptr || *home_env == '\0') {
    return std::unexpected(core::new_app_error(core::kFrameworkErrorCode, "HOME is not set"));
  }
  const fs::path home(home_env);
  const char* config_env = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored like an unset one.
  fs::path config = config_env && *config_env == '/' ? fs::path(config_env) : home / ".config";
  // The user's own file: a pipe or a device in its place is no file, at once.
  const std::string text = core::read_regular_file(config / "user-dirs.dirs").value_or(std::string());
  std::optional<fs::path> found;
  for (std::string_view rest(text); !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view l = rest.substr(0, end);
    // Advanced before the line is examined, so the continue below cannot repeat it; a last line
    // without a newline empties the rest.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    constexpr std::string_view key = "XDG_DESKTOP_DIR=";
    if (!l.starts_with(key)) continue;
    l.remove_prefix(key.size());
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
    // The last usable entry wins; an unusable one leaves an earlier find in place.
    if (auto dir = user_dir_value(l, home)) found = dir;
  }
  return found.value_or(home / "Desktop");
}

}  // namespace zv::platform
