#include "app/second_instance.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "desktop/shell/shell_state.h"
#include "desktop/shell/startup_file.h"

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
  // A main page that is still starting, or about to be made, would not hear
  // the event. Before the first page has asked for the start-up file, the file
  // becomes it (opened in the start's own order); otherwise it is kept for the
  // page, which takes it with its start-up events.
  std::shared_ptr<desktop::shell::ShellState> shell = app.state<desktop::shell::ShellState>();
  if (shell && !app.windows().get(main_window.label)) shell->main_page_gone();
  if (auto path = openable_file_path(later.args, later.cwd)) {
    app.file_scope().allow_file(*path);
    const bool kept = shell && (desktop::shell::offer_startup_file(*path) ||
                                shell->keep_until_main_page_listens({"open-external-file", json::Value(*path)}));
    if (!kept) app.emit_all("open-external-file", json::Value(*path));
  }
  (void)show_main_window(app, main_window);
}

}  // namespace zv::app
