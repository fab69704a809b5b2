#include "config/relocation.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.h"

namespace zv::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnsafePath = "unsafePath";

// The Linux folders that hold the system itself; only these folders are
// refused, a folder below one of them is not.
constexpr std::array<std::string_view, 24> kSystemFolders = {
    "/bin",     "/boot",      "/dev",       "/etc",        "/lib",         "/lib32",     "/lib64",     "/libx32",
    "/proc",    "/run",       "/sbin",      "/sys",        "/usr",         "/var",       "/usr/bin",   "/usr/sbin",
    "/usr/lib", "/usr/lib32", "/usr/lib64", "/usr/libx32", "/usr/libexec", "/usr/share", "/usr/local", "/usr/include",
};

// The text with repeated '/' collapsed and trailing '/' removed.
std::string collapse_separators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// The refusal of one written form of a data directory, if any.
core::Status check_data_dir_form(const fs::path& shown, const fs::path& form) {
  const std::string collapsed = collapse_separators(form.native());
  if (collapsed.empty()) {
    return std::unexpected(core::new_app_error(kUnsafePath, "不能将磁盘根目录设为数据目录，请选择一个子文件夹"));
  }
  for (std::string_view system : kSystemFolders) {
    if (collapsed == system) {
      return std::unexpected(
          core::new_app_error(kUnsafePath, fmt::format("不能将系统目录「{}」设为数据目录", core::path_text(shown))));
    }
  }
  bool has_normal = false;
  for (const fs::path& part : core::path_components(form)) {
    if (part == "/" || part == "." || part == "..") continue;
    has_normal = true;
    break;
  }
  if (!has_normal) {
    return std::unexpected(core::new_app_error(kUnsafePath, "数据目录路径不合法，请选择一个具体的文件夹"));
  }
  return {};
}

}  // namespace

core::Status check_data_dir_path(const fs::path& p) {
  // "/usr/.", "/home/../usr" and "/usr/bin/.." name /usr; so does a link to it.
  const fs::path lexical = p.empty() ? p : p.lexically_normal();
  if (auto st = check_data_dir_form(p, lexical); !st) return st;
  if (!core::path_exists(p)) return {};
  return check_data_dir_form(p, core::normalize_path(p));
}

std::string rebase_path_text(std::string_view text, const fs::path& old_dir, const fs::path& new_dir) {
  if (text.empty()) return std::string();
  if (core::path_components(old_dir).empty()) return std::string(text);
  const fs::path p{std::string(text)};
  if (!core::path_starts_with(p, old_dir)) return std::string(text);
  const auto parts = core::path_components(p);
  fs::path out = new_dir;
  for (std::size_t i = core::path_components(old_dir).size(); i < parts.size(); ++i) out /= parts[i];
  return core::path_text(out);
}

}  // namespace zv::config
