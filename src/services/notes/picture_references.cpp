#include "services/notes/picture_references.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text/utf8.h"

namespace zv::services {

namespace fs = std::filesystem;

namespace {

// Calls `visit` with the text of every .md file below `dir` that is a regular
// file. Folder links are followed, as the notes store follows them (a category
// folder may be a link); each folder, by its canonical path, is read once, so
// a loop of links cannot trap the walk.
template <class Visit>
void visit_markdown_texts(const fs::path& dir, const std::vector<fs::path>& leave_out, std::set<fs::path>& visited,
                          Visit& visit) {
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
      visit_markdown_texts(entry.path(), leave_out, visited, visit);
      continue;
    }
    if (entry.path().extension() != ".md" || !entry.is_regular_file(kind_ec)) continue;
    if (std::ranges::find(leave_out, entry.path()) != leave_out.end()) continue;
    // Judged again on the file opened: one swapped for a pipe since the look
    // above is skipped at once.
    auto text = core::read_regular_file(entry.path());
    if (text) visit(*text);
  }
}

template <class Visit>
void visit_note_texts(const fs::path& data_dir, const std::vector<fs::path>& leave_out, Visit visit) {
  std::set<fs::path> visited;
  visit_markdown_texts(data_dir / "notes", leave_out, visited, visit);
  visit_markdown_texts(data_dir / ".zindle-trash" / "files", leave_out, visited, visit);
  visit_markdown_texts(data_dir / ".zindle-sync" / "trash", leave_out, visited, visit);
}

// The longest file name a folder holds.
constexpr std::size_t kNameMax = 255;

}  // namespace

std::string picture_reference_text(const fs::path& data_dir) {
  std::string out;
  visit_note_texts(data_dir, {}, [&](const std::string& text) {
    if (!core::is_valid_utf8(text)) return;
    out += text;
    out.push_back('\n');
  });
  return out;
}

std::string shown_picture_reference_text(const fs::path& data_dir) {
  std::string out;
  std::set<fs::path> visited;
  auto append = [&](const std::string& text) {
    if (!core::is_valid_utf8(text)) return;
    out += text;
    out.push_back('\n');
  };
  visit_markdown_texts(data_dir / "notes", {}, visited, append);
  return out;
}

std::vector<std::string> texts_after_picture_folder(const fs::path& data_dir, std::string_view id,
                                                    const std::vector<fs::path>& leave_out) {
  const std::string prefix = fmt::format("images/{}/", id);
  std::vector<std::string> named;
  visit_note_texts(data_dir, leave_out, [&](const std::string& text) {
    const std::string_view view(text);
    for (std::size_t at = view.find(prefix); at != std::string_view::npos; at = view.find(prefix, at + 1)) {
      named.emplace_back(view.substr(at + prefix.size(), kNameMax));
    }
  });
  return named;
}

bool folder_has_entries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec && it != fs::directory_iterator();
}

KeptPictures keep_named_pictures(const fs::path& folder, const fs::path& to, const std::vector<std::string>& named) {
  KeptPictures kept;
  std::error_code ec;
  // A folder that is a link leads out of the store: nothing of it comes in.
  if (named.empty() || fs::is_symlink(folder, ec)) return kept;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    kept.all = false;
    return kept;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      kept.all = false;
      break;
    }
    std::error_code kind_ec;
    if (it->is_symlink(kind_ec) || !it->is_regular_file(kind_ec)) continue;
    const fs::path name = it->path().filename();
    const std::string file = name.string();
    if (std::ranges::none_of(named, [&](const std::string& after) { return after.starts_with(file); })) continue;
    std::error_code keep_ec;
    if (fs::symlink_status(to / name, keep_ec).type() != fs::file_type::not_found) continue;
    fs::create_directories(to, keep_ec);
    if (keep_ec) {
      kept.all = false;
      break;
    }
    fs::create_hard_link(it->path(), to / name, keep_ec);
    if (keep_ec) {
      // The copy is made under a hidden name and takes the picture's name
      // only when whole: a part that a full disk or the process ending left
      // under the name would pass for the picture from then on.
      const fs::path part = core::move_staging_path(to / name);
      keep_ec = core::copy_regular_file(it->path(), part);
      if (!keep_ec) fs::rename(part, to / name, keep_ec);
      if (keep_ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        kept.all = false;
        continue;
      }
    }
    kept.any = true;
  }
  return kept;
}

}  // namespace zv::services
