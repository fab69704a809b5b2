/*
 * Sorts out the duplicate notes that sync leaves behind and adds further versions of a note.
 * Listing and promotion share one grouping step: titles are reduced to a base title, the newest
 * copy of each base is picked, and the bases held by regular notes are collected. Listing works on
 * the entries it is handed and touches no file, while promotion first leaves out entries whose
 * file is missing. Both functions that write take the store's lock before loading the index and
 * change files before they save it.
 */
#include "services/notes/conflicts.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "core/ids.h"
#include "services/notes/files.h"
#include "services/notes/store.h"
#include "services/notes/text.h"

namespace zv::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFullWidthMarker = "（冲突副本）";
constexpr std::string_view kAsciiMarker = " (冲突副本)";

// The search goes on from the place of the removal, so a match formed across the joint can stay:
// taking "ab" out of "aabb" leaves "ab". The caller therefore repeats until nothing changes.
// `what` must not be empty, or the loop would not end.
bool remove_all(std::string& s, std::string_view what) {
  bool changed = false;
  for (std::size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos)) {
    s.erase(pos, what.size());
    changed = true;
  }
  return changed;
}

std::int64_t millis(const core::Timestamp& t) { return t.epoch_milliseconds(); }

// Chosen copy (index) per uncovered group, and the base titles taken by
// regular notes. `present` says which entries take part.
struct Groups {
  std::map<std::string, std::size_t> chosen;
  std::set<std::string> taken;
  std::vector<std::string> base;  // base title per entry (empty for absent entries)
};

template <class Present>
Groups group_copies(const std::vector<NoteMetadata>& notes, Present present) {
  Groups g;
  g.base.resize(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (!present(i)) continue;
    g.base[i] = conflict_copy_base_title(notes[i].title);
    if (is_conflict_copy(notes[i])) {
      auto [it, inserted] = g.chosen.try_emplace(g.base[i], i);
      // Times of 1000, 1000 and 1001 ms at indexes 0, 1 and 2 choose 0, keep 0, then move to 2.
      if (!inserted && millis(notes[i].updated_at) > millis(notes[it->second].updated_at)) it->second = i;
    } else {
      // Regular titles are reduced in the same way, so a regular "Plan 2" takes the base "Plan"
      // and covers the copies of "Plan".
      g.taken.insert(g.base[i]);
    }
  }
  return g;
}

}  // namespace

// Only the file name decides; a marker typed into a title does not make a note a copy.
bool is_conflict_copy(const NoteMetadata& note) {
  return note.file_name.find(kConflictFileMarker) != std::string::npos;
}

std::string conflict_copy_base_title(std::string_view title) {
  std::string s(title);
  while (true) {
    bool a = remove_all(s, kFullWidthMarker);
    bool b = remove_all(s, kAsciiMarker);
    if (!a && !b) break;
  }
  // Trimming must come before the counter test, which looks at what follows the last blank.
  // "Plan（冲突副本） 2" has become "Plan 2" here and ends as "Plan"; only one counter goes, so "Plan 2
  // 3" ends as "Plan 2".
  s = std::string(trim_note_white_space_end(s));
  const std::size_t blank = s.rfind(' ');
  if (blank != std::string::npos && blank + 1 < s.size()) {
    bool digits = true;
    for (std::size_t i = blank + 1; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') {
        digits = false;
        break;
      }
    }
    if (digits) s.resize(blank);
  }
  return s;
}

std::vector<NoteMetadata> collapse_conflict_copies(std::vector<NoteMetadata> notes) {
  if (std::none_of(notes.begin(), notes.end(), is_conflict_copy)) return notes;
  Groups g = group_copies(notes, [](std::size_t) { return true; });
  std::vector<NoteMetadata> out;
  out.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (!is_conflict_copy(notes[i])) {
      out.push_back(std::move(notes[i]));
      continue;
    }
    const std::string& base = g.base[i];
    // Every entry took part in the grouping, so each copy's base has a chosen index and at() finds
    // it. The bases are strings of their own, unaffected by entries already moved out.
    if (g.taken.contains(base) || g.chosen.at(base) != i) continue;
    notes[i].title = base;
    out.push_back(std::move(notes[i]));
  }
  return out;
}

core::Result<NoteMetadata> add_note_version(const config::AppPaths& paths, const NoteVersion& version,
                                            core::Timestamp now) {
  auto lock = lock_notes_store(paths);
  auto loaded = load_metadata_shared(paths);
  if (!loaded) return std::unexpected(loaded.error());
  NoteMetadata m;
  m.id = core::new_uuid_v4();
  m.title = version.title;
  m.category = version.category;
  m.created_at = now;
  m.updated_at = now;
  m.word_count = count_note_words(version.content);
  // The format is settled before the preview, which is made from the content according to it.
  m.format = normalize_note_format(version.format);
  m.preview = make_note_preview(version.content, m.format);
  const fs::path folder = m.category.empty() ? notes_dir(paths) : notes_dir(paths) / m.category;
  // The empty last argument means that the note has no file yet, so every existing file counts as
  // taken.
  m.file_name = free_note_file_name(folder, make_note_file_name(m.id, m.title), fs::path{});
  auto path = note_file_path(paths, m.file_name, m.category);
  if (!path) return std::unexpected(path.error());
  // A failed write returns here with the index still unchanged.
  if (auto w = write_note_file(*path, version.content); !w) return std::unexpected(w.error());
  IndexChange change;
  change.appended.push_back(m);
  if (auto s = save_metadata_change(paths, std::move(*loaded), std::move(change)); !s)
    return std::unexpected(s.error());
  return m;
}

// The result points into `notes` and is valid only as long as that vector is not changed; null
// when no entry matches.
const NoteMetadata* note_naming_file(const std::vector<NoteMetadata>& notes, std::string_view category,
                                     std::string_view file_name) {
  for (const NoteMetadata& m : notes) {
    if (m.category == category && m.file_name == file_name) return &m;
  }
  return nullptr;
}

core::Result<std::size_t> promote_legacy_conflict_notes(const config::AppPaths& paths) {
  auto lock = lock_notes_store(paths);
  auto loaded = ensure_and_load_metadata_shared(paths);
  if (!loaded) return std::unexpected(loaded.error());
  // Only a conflict copy is ever promoted: without one, no file is looked at.
  if (std::none_of((*loaded)->begin(), (*loaded)->end(), is_conflict_copy)) return 0;
  // The loaded index is shared, so the new names and titles go into a copy.
  std::vector<NoteMetadata> notes = **loaded;
  loaded->reset();

  // Entries without a file do not count: a regular note whose file is gone covers no copy, and a
  // newer copy without a file gives way to an older one that has it.
  Groups g = group_copies(notes, [&](std::size_t i) {
    auto p = note_file_path(paths, notes[i].file_name, notes[i].category);
    return p && path_is_reportable(*p);
  });

  std::size_t promoted = 0;
  // The files renamed so far; they get their old names back when the index
  // that gives them their new ones cannot be saved (a full disk), or their
  // notes would drop out of the list.
  std::vector<std::pair<fs::path, fs::path>> renamed;
  auto save_or_rename_back = [&]() -> core::Status {
    auto saved = save_metadata(paths, notes);
    if (!saved) {
      for (const auto& [from, to] : renamed) {
        // A failure to rename back is ignored, so that the remaining files still get their turn
        // and the caller sees the error of the save.
        std::error_code back;
        fs::rename(to, from, back);
      }
    }
    return saved;
  };
  for (const auto& [base, index] : g.chosen) {
    if (g.taken.contains(base)) continue;
    NoteMetadata& copy = notes[index];
    const std::size_t underscore = copy.file_name.find('_');
    if (underscore == std::string::npos) continue;
    // The part before the first "_" is kept as the prefix: "ab12_冲突副本.md" with the base "Plan"
    // becomes "ab12_Plan.md".
    const std::string new_name = make_note_file_name(copy.file_name.substr(0, underscore), base);
    // A base title can itself contain the marker's words; the renamed note would then still count
    // as a copy.
    if (new_name.find(kConflictFileMarker) != std::string::npos) continue;
    auto old_path = note_file_path(paths, copy.file_name, copy.category);
    auto new_path = note_file_path(paths, new_name, copy.category);
    // A rename would silently replace a file already at the new path, so such a copy stays as it
    // is.
    if (!old_path || !new_path || path_is_reportable(*new_path)) continue;
    std::error_code ec;
    fs::rename(*old_path, *new_path, ec);
    if (ec) {
      core::AppError error = core::app_error_from_io(ec);
      // Earlier renames must reach the index before leaving; the outcome is dropped because the
      // rename's own error is reported.
      if (promoted > 0) (void)save_or_rename_back();
      return std::unexpected(std::move(error));
    }
    renamed.emplace_back(*old_path, *new_path);
    copy.file_name = new_name;
    copy.title = base;
    ++promoted;
  }
  if (promoted > 0) {
    if (auto s = save_or_rename_back(); !s) return std::unexpected(s.error());
  }
  return promoted;
}

}  // namespace zv::services
