#include "services/notes/picture_references.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/text/utf8.h"

namespace zv::services {

namespace fs = std::filesystem;

namespace {

// Appends the text of every .md file below `dir`, each followed by "\n".
// Folder links are followed, as the notes store follows them (a category
// folder may be a link); each folder, by its canonical path, is read once, so
// a loop of links cannot trap the walk.
void append_markdown_texts(const fs::path& dir, const std::vector<fs::path>& leave_out, std::set<fs::path>& visited,
                           std::string& out) {
  std::error_code ec;
  const fs::path canon = fs::canonical(dir, ec);
  if (ec || !visited.insert(canon).second) return;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    std::error_code kind_ec;
    if (entry.is_directory(kind_ec)) {
      append_markdown_texts(entry.path(), leave_out, visited, out);
      continue;
    }
    if (entry.path().extension() != ".md" || !entry.is_regular_file(kind_ec)) continue;
    if (std::ranges::find(leave_out, entry.path()) != leave_out.end()) continue;
    // Judged again on the file opened: one swapped for a pipe since the look
    // above is skipped at once.
    auto text = core::read_regular_file(entry.path());
    if (!text || !core::is_valid_utf8(*text)) continue;
    out += *text;
    out.push_back('\n');
  }
}

}  // namespace

std::string picture_reference_text(const fs::path& data_dir, const std::vector<fs::path>& leave_out) {
  std::string out;
  std::set<fs::path> visited;
  append_markdown_texts(data_dir / "notes", leave_out, visited, out);
  append_markdown_texts(data_dir / ".zindle-trash" / "files", leave_out, visited, out);
  append_markdown_texts(data_dir / ".zindle-sync" / "trash", leave_out, visited, out);
  return out;
}

bool folder_has_entries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec && it != fs::directory_iterator();
}

bool keep_named_pictures(std::string_view id, const fs::path& folder, const fs::path& to, std::string_view references) {
  bool kept = false;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (it->is_symlink(kind_ec) || !it->is_regular_file(kind_ec)) continue;
    const fs::path name = it->path().filename();
    const std::string reference = fmt::format("images/{}/{}", id, core::utf8_lossy(name.string()));
    if (references.find(reference) == std::string_view::npos) continue;
    std::error_code keep_ec;
    if (fs::symlink_status(to / name, keep_ec).type() != fs::file_type::not_found) continue;
    fs::create_directories(to, keep_ec);
    if (keep_ec) break;
    fs::create_hard_link(it->path(), to / name, keep_ec);
    if (keep_ec) fs::copy_file(it->path(), to / name, keep_ec);
    if (!keep_ec) kept = true;
  }
  return kept;
}

}  // namespace zv::services
