#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "platform/autostart.h"

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

// HOME when it is an absolute path, else the user's home folder from the user
// database: the folder the desktop session reads its entries from, not the
// file system's root or the working folder.
fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace

fs::path autostart_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "autostart";
  return home_dir() / ".config" / "autostart";
}

std::string quote_exec_argument(const std::string& arg) {
  bool plain = !arg.empty();
  for (char c : arg) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' || c == '_' || c == '+' ||
          c == ',' || c == ':' || static_cast<unsigned char>(c) >= 0x80)) {
      plain = false;
    }
  }
  if (plain) return arg;
  // Inside double quotes the characters ", `, $ and \ are escaped with a
  // backslash; the key file format then doubles every backslash once more.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // A line break, tab or carriage return is written as its escape, so that
  // it stays inside the value instead of starting a line (and a key) of its own.
  std::string out;
  for (char c : quoted) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      if (c == '\\') out.push_back('\\');
      out.push_back(c);
    }
  }
  // A literal percent sign is written twice (field codes start with one).
  std::string final_text;
  for (char c : out) {
    final_text.push_back(c);
    if (c == '%') final_text.push_back('%');
  }
  return final_text;
}

namespace {

// The keys of the [Desktop Entry] group (the first of a key wins), values as
// written: no localised keys, no escapes undone.
std::map<std::string, std::string, std::less<>> desktop_entry_keys(std::string_view text) {
  std::map<std::string, std::string, std::less<>> keys;
  bool in_entry = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!in_entry || line.starts_with('#') || eq == std::string_view::npos) continue;
    auto trim = [](std::string_view v) {
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      return v;
    };
    keys.emplace(std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))));
  }
  return keys;
}

class XdgStartAtLogin final : public StartAtLogin {
 public:
  XdgStartAtLogin(std::string entry_name, std::string display_name, fs::path executable, std::vector<std::string> args)
      : entry_name_(std::move(entry_name)),
        display_name_(std::move(display_name)),
        executable_(std::move(executable)),
        args_(std::move(args)) {}

  // On when the entry is there, the desktop has not switched it off
  // (Hidden=true, X-GNOME-Autostart-enabled=false) and it starts this
  // executable with the arguments: an entry of an older place of the program
  // starts nothing or an old copy.
  core::Result<bool> is_enabled() override {
    std::error_code ec;
    bool exists = fs::exists(entry_path(), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    if (!exists) return false;
    // A pipe or a device in the entry's place is refused at once.
    auto text = core::read_regular_file(entry_path());
    if (!text) return std::unexpected(text.error());
    const auto keys = desktop_entry_keys(*text);
    auto value = [&](std::string_view key) {
      auto it = keys.find(key);
      return it == keys.end() ? std::string_view() : std::string_view(it->second);
    };
    return value("Hidden") != "true" && value("X-GNOME-Autostart-enabled") != "false" && value("Exec") == exec_line();
  }

  core::Status enable() override {
    std::string text = fmt::format(
        "[Desktop Entry]\nType=Application\nName={}\nExec={}\nX-GNOME-Autostart-enabled=true\nTerminal=false\n",
        display_name_, exec_line());
    return core::write_file_atomic(entry_path(), text);
  }

  core::Status disable() override {
    std::error_code ec;
    fs::remove(entry_path(), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    return {};
  }

 private:
  fs::path entry_path() const { return autostart_dir() / (entry_name_ + ".desktop"); }
  std::string exec_line() const {
    std::string exec = quote_exec_argument(executable_.string());
    for (const std::string& a : args_) exec += " " + quote_exec_argument(a);
    return exec;
  }

  std::string entry_name_;
  std::string display_name_;
  fs::path executable_;
  std::vector<std::string> args_;
};

}  // namespace

std::unique_ptr<StartAtLogin> make_xdg_start_at_login(std::string entry_name, std::string display_name,
                                                      fs::path executable, std::vector<std::string> args) {
  return std::make_unique<XdgStartAtLogin>(std::move(entry_name), std::move(display_name), std::move(executable),
                                           std::move(args));
}

}  // namespace zv::platform
