#include "app/second_instance.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace zv::app {

std::optional<std::string> find_openable_file_arg(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    const std::string lower = core::ascii_lower(arg);
    if (lower.ends_with(".md") || lower.ends_with(".markdown") || lower.ends_with(".txt")) return arg;
  }
  return std::nullopt;
}

std::string resolve_against(const std::string& path, const std::string& cwd) {
  std::filesystem::path p(path);
  if (p.is_absolute() || cwd.empty()) return path;
  return (std::filesystem::path(cwd) / p).lexically_normal().string();
}

std::optional<std::string> openable_file_path(const std::vector<std::string>& args, const std::string& cwd) {
  auto file = find_openable_file_arg(args);
  if (!file) return std::nullopt;
  // Without the folder it was named in, a relative name would be read from
  // this process's folder: another file that happens to have that name.
  if (cwd.empty() && !std::filesystem::path(*file).is_absolute()) {
    std::cerr << "cannot open " << core::utf8_lossy(*file) << ": the folder it was named in is not known" << std::endl;
    return std::nullopt;
  }
  std::string path = resolve_against(*file, cwd);
  if (!core::is_valid_utf8(path)) {
    std::cerr << "cannot open " << core::utf8_lossy(path) << ": the path is not valid UTF-8" << std::endl;
    return std::nullopt;
  }
  return path;
}

core::Status show_main_window(platform::AppHandle& app, const platform::WindowSpec& main_window) {
  std::shared_ptr<platform::Window> w = app.windows().get(main_window.label);
  if (!w) {
    auto created = app.windows().create(main_window);
    if (!created) return std::unexpected(created.error());
    w = *created;
  }
  if (auto st = w->unminimize(); !st) return st;
  if (auto st = w->show(); !st) return st;
  return w->set_focus();
}

void on_second_instance(platform::AppHandle& app, const platform::InstanceArgs& later,
                        const platform::WindowSpec& main_window) {
  if (auto path = openable_file_path(later.args, later.cwd)) {
    app.file_scope().allow_file(*path);
    app.emit_all("open-external-file", json::Value(*path));
  }
  (void)show_main_window(app, main_window);
}

}  // namespace zv::app
