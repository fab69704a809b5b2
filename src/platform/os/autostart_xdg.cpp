#include <cctype>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "platform/autostart.h"

namespace zv::platform {

namespace fs = std::filesystem;

fs::path autostart_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "autostart";
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/") / ".config" / "autostart";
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
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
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

class XdgStartAtLogin final : public StartAtLogin {
 public:
  XdgStartAtLogin(std::string entry_name, std::string display_name, fs::path executable, std::vector<std::string> args)
      : entry_name_(std::move(entry_name)),
        display_name_(std::move(display_name)),
        executable_(std::move(executable)),
        args_(std::move(args)) {}

  core::Result<bool> is_enabled() override {
    std::error_code ec;
    bool exists = fs::exists(entry_path(), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    return exists;
  }

  core::Status enable() override {
    std::string exec = quote_exec_argument(executable_.string());
    for (const std::string& a : args_) exec += " " + quote_exec_argument(a);
    std::string text = fmt::format(
        "[Desktop Entry]\nType=Application\nName={}\nExec={}\nX-GNOME-Autostart-enabled=true\nTerminal=false\n",
        display_name_, exec);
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
