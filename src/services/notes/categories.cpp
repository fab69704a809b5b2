#include "services/notes/categories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/folder_entries.h"
#include "core/json/json.h"
#include "core/log.h"
#include "core/text/utf8.h"
#include "services/notes/files.h"
#include "services/notes/ops.h"
#include "services/notes/records.h"
#include "services/notes/store.h"

namespace zv::services {

namespace fs = std::filesystem;

namespace {

core::AppError io_error(const std::error_code& ec) { return core::app_error_from_io(ec); }

core::Result<std::string> check_new_name(std::string_view name) {
  std::string trimmed(core::trim_unicode_whitespace(name));
  if (trimmed.empty()) return std::unexpected(core::new_app_error("categoryNameEmpty", "分类名不能为空"));
  // "." names notes/ itself: no category would be made, yet one would be reported.
  if (trimmed == "." || trimmed.find_first_of("/\\:") != std::string::npos || trimmed.find("..") != std::string::npos ||
      trimmed.find('\0') != std::string::npos) {
    return std::unexpected(category_invalid_chars_error());
  }
  return trimmed;
}

core::AppError unsafe_delete_error(const fs::path& folder) {
  return core::new_app_error("unsafePath", fmt::format("拒绝删除「{}」：路径不在数据目录内", folder.string()));
}

bool strictly_inside(const fs::path& child, const fs::path& parent) {
  auto c = child.lexically_normal();
  auto p = parent.lexically_normal();
  auto ci = c.begin();
  for (auto pi = p.begin(); pi != p.end(); ++pi, ++ci) {
    if (pi->empty()) continue;  // trailing separator
    if (ci == c.end() || *ci != *pi) return false;
  }
  for (; ci != c.end(); ++ci) {
    if (!ci->empty()) return true;
  }
  return false;
}

fs::path canonical_or_plain(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

fs::path category_change_record(const config::AppPaths& paths) {
  return paths.data_dir / ".zindle-category-change.json";
}

// A place inside notes/ as the record holds it: a category folder, a note
// file in notes/ or in a category folder.
std::optional<fs::path> place_in_notes(const json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  const fs::path p(v.as_string());
  int parts = 0;
  for (const fs::path& part : p) {
    if (++parts > 2 || !is_plain_name(part.string())) return std::nullopt;
  }
  if (parts == 0) return std::nullopt;
  return p;
}

}  // namespace

core::Status keep_category_change(const config::AppPaths& paths, std::string_view category,
                                  const std::vector<std::pair<fs::path, fs::path>>& moves, std::string_view note_id) {
  const fs::path root = notes_dir(paths);
  json::Writer w(json::Style::pretty);
  w.begin_object().key("category").string(category);
  if (!note_id.empty()) w.key("note").string(note_id);
  w.key("moves").begin_array();
  for (const auto& [from, to] : moves) {
    w.begin_array().string(from.lexically_relative(root).string()).string(to.lexically_relative(root).string());
    w.end_array();
  }
  w.end_array().end_object();
  return core::write_file_atomic(category_change_record(paths), w.take() + "\n");
}

void forget_category_change(const config::AppPaths& paths) {
  std::error_code ec;
  fs::remove(category_change_record(paths), ec);
}

void settle_category_change(const config::AppPaths& paths) {
  const fs::path record = category_change_record(paths);
  if (!path_is_reportable(record)) return;
  auto text = core::read_file(record);
  if (!text) return;  // tried again at the next start
  auto parsed = json::parse(*text);
  const json::Value* category = parsed ? parsed->find("category") : nullptr;
  const json::Value* moves = parsed ? parsed->find("moves") : nullptr;
  const json::Value* note = parsed ? parsed->find("note") : nullptr;
  const bool one_note = note && note->is_string();
  if (category && category->is_string() && moves && moves->is_array()) {
    auto loaded = load_metadata_shared(paths);
    if (!loaded) return;
    bool old_index = false;
    for (const NoteMetadata& m : **loaded) {
      if (one_note && m.id != note->as_string()) continue;
      old_index = old_index || m.category == category->as_string();
    }
    // The index still names the category (for the note moved, when the
    // change moved one): the change never took place, so
    // what it moved goes back, the last move first.
    const fs::path root = notes_dir(paths);
    const auto& list = moves->as_array();
    for (auto it = list.rbegin(); old_index && it != list.rend(); ++it) {
      if (!it->is_array() || it->as_array().size() != 2) continue;
      auto from = place_in_notes(it->as_array()[0]);
      auto to = place_in_notes(it->as_array()[1]);
      if (!from || !to || !path_is_reportable(root / *to) || path_is_reportable(root / *from)) continue;
      std::error_code ec;
      fs::rename(root / *to, root / *from, ec);
      if (ec) {
        core::log_line(fmt::format("a category change cut short left {} in place of {}: {}", to->string(),
                                   from->string(), ec.message()));
        return;
      }
    }
  }
  forget_category_change(paths);
}

core::Result<std::vector<std::string>> list_categories(const config::AppPaths& paths) {
  const fs::path root = notes_dir(paths);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(io_error(ec));
  // One pass over the folder's names (it holds every uncategorised note file);
  // only a link or an entry of unknown kind is looked at (a link to a folder is
  // a category).
  std::vector<std::string> names;
  const bool read = core::for_each_folder_entry(root, [&](std::string_view name, core::EntryKind kind) {
    bool folder = kind == core::EntryKind::folder;
    if (kind == core::EntryKind::look) {
      struct stat st {};
      folder = ::stat((root / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) names.push_back(core::utf8_lossy(name));
  });
  if (!read) return std::unexpected(core::app_error_from_errno(errno));
  std::sort(names.begin(), names.end());
  return names;
}

core::Status create_category(const config::AppPaths& paths, std::string_view name) {
  auto trimmed = check_new_name(name);
  if (!trimmed) return std::unexpected(trimmed.error());
  std::error_code ec;
  fs::create_directories(notes_dir(paths) / *trimmed, ec);
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

core::Status rename_category(const config::AppPaths& paths, std::string_view old_name, std::string_view new_name) {
  auto trimmed = check_new_name(new_name);
  if (!trimmed) return std::unexpected(trimmed.error());
  const fs::path root = notes_dir(paths);
  auto lock = lock_notes_store(paths);
  settle_category_change(paths);
  if (!is_plain_name(old_name) || !path_is_reportable(root / old_name)) {
    return std::unexpected(category_not_found_error(old_name));
  }
  if (path_is_reportable(root / *trimmed)) return std::unexpected(category_exists_error(*trimmed));

  auto loaded = load_metadata(paths);
  if (!loaded) return std::unexpected(loaded.error());
  for (NoteMetadata& m : *loaded) {
    if (m.category == old_name) m.category = *trimmed;
  }
  // The folder takes its new name only once the index that names it is
  // written and synced, just before that index replaces the old one: a
  // process ended meanwhile leaves the old name in both. When the index
  // cannot take its place after all (a full disk), the folder goes back, or
  // every note of the category would drop out of the list.
  bool renamed = false;
  auto saved = save_metadata(paths, std::move(*loaded), [&]() -> core::Status {
    if (auto kept = keep_category_change(paths, old_name, {{root / old_name, root / *trimmed}}, {}); !kept) return kept;
    std::error_code ec;
    fs::rename(root / old_name, root / *trimmed, ec);
    if (ec) return std::unexpected(io_error(ec));
    renamed = true;
    return {};
  });
  if (!saved && renamed) {
    std::error_code back;
    fs::rename(root / *trimmed, root / old_name, back);
  }
  forget_category_change(paths);
  return saved;
}

core::Status delete_category(const config::AppPaths& paths, std::string_view name, platform::RecycleBin& recycle_bin) {
  const fs::path root = notes_dir(paths);
  const fs::path folder = root / name;
  if (!is_plain_name(name)) return std::unexpected(unsafe_delete_error(folder));

  auto lock = lock_notes_store(paths);
  settle_category_change(paths);
  if (!path_is_reportable(folder)) {
    auto loaded = load_metadata(paths);
    if (!loaded) return std::unexpected(loaded.error());
    bool changed = false;
    for (NoteMetadata& m : *loaded) {
      if (m.category == name) {
        m.category.clear();
        changed = true;
      }
    }
    if (!changed) return {};
    return save_metadata(paths, *loaded);
  }
  if (!strictly_inside(canonical_or_plain(folder), canonical_or_plain(root))) {
    return std::unexpected(unsafe_delete_error(folder));
  }

  auto loaded = load_metadata_shared(paths);
  if (!loaded) return std::unexpected(loaded.error());
  // Each note file's place in notes/, chosen before any file moves: a name
  // that another file or an earlier note of the category takes is skipped.
  std::set<std::string, std::less<>> taken;
  auto free_name = [&](const std::string& name) {
    return first_usable_note_file_name(
        name, [&](const std::string& c) { return !taken.contains(c) && !path_is_reportable(root / c); });
  };
  IndexChange change;
  std::vector<std::pair<fs::path, fs::path>> planned;
  for (std::size_t i = 0; i < (*loaded)->size(); ++i) {
    const NoteMetadata& m = (**loaded)[i];
    if (m.category != name) continue;
    NoteMetadata uncategorised = m;
    if (is_plain_name(m.file_name) && path_is_reportable(folder / m.file_name)) {
      const std::string target = free_name(m.file_name);
      taken.insert(target);
      planned.emplace_back(folder / m.file_name, root / target);
      uncategorised.file_name = target;
    }
    uncategorised.category.clear();
    change.replaced.emplace_back(i, std::move(uncategorised));
  }
  // The files move once the index naming their new places is on the disk,
  // just before it replaces the old one (a process ended in between leaves
  // the moves made in the record, which the next start takes back); they go
  // back when a move or the index fails.
  std::vector<std::pair<fs::path, fs::path>> moved;
  auto move_back = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      std::error_code back;
      fs::rename(it->second, it->first, back);
    }
    moved.clear();
  };
  auto saved = save_metadata_change(paths, std::move(*loaded), std::move(change), [&]() -> core::Status {
    if (auto kept = keep_category_change(paths, name, planned, {}); !kept) return kept;
    for (const auto& [from, to] : planned) {
      std::error_code ec;
      fs::rename(from, to, ec);
      if (ec) {
        move_back();
        return std::unexpected(io_error(ec));
      }
      moved.emplace_back(from, to);
    }
    return {};
  });
  if (!saved) move_back();
  forget_category_change(paths);
  if (!saved) return saved;
  auto recycled = recycle_bin.move_to_recycle_bin(folder);
  if (recycled) return recycled;
  // A folder the recycle bin cannot take (a file system without a trash, such
  // as a tmpfs) is removed when nothing of the user's is left in it: its notes
  // have moved out, and the temporary note files of writers that were killed
  // are no one's. One that still holds anything keeps it, and the error is told.
  core::remove_stale_temp_files(folder, ".md");
  if (::rmdir(folder.c_str()) == 0) return {};
  return recycled;
}

}  // namespace zv::services
