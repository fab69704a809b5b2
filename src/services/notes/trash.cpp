#include "services/notes/trash.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/time.h"
#include "services/notes/files.h"
#include "services/notes/picture_references.h"
#include "services/notes/store.h"

namespace zv::services {

namespace fs = std::filesystem;

namespace {

core::AppError io_error(const std::error_code& ec) { return core::app_error_from_io(ec); }

void sort_newest_first(std::vector<TrashEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TrashEntry& a, const TrashEntry& b) { return a.deleted_at > b.deleted_at; });
}

std::optional<std::size_t> find_entry(const std::vector<TrashEntry>& entries, std::string_view id) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].note.id == id) return i;
  }
  return std::nullopt;
}

// Moves a trashed images folder back to `to`; when `to` already exists, its
// pictures stay and only the names it lacks are moved in (the rest stays in
// the trash, unless it is the very file that `to` holds).
core::Status merge_images_folder(const fs::path& from, const fs::path& to) {
  if (!path_is_reportable(from)) return {};
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return std::unexpected(io_error(ec));
  if (!path_is_reportable(to)) {
    fs::rename(from, to, ec);
    if (ec) return std::unexpected(io_error(ec));
    return {};
  }
  fs::directory_iterator it(from, ec);
  if (ec) return std::unexpected(io_error(ec));
  std::vector<fs::path> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_error(ec));
    names.push_back(it->path().filename());
  }
  for (const fs::path& name : names) {
    if (path_is_reportable(to / name)) {
      // A picture that stayed for another note is the same file: the trash's
      // name for it goes.
      std::error_code same_ec;
      if (fs::equivalent(from / name, to / name, same_ec)) fs::remove(from / name, same_ec);
      continue;
    }
    fs::rename(from / name, to / name, ec);
    if (ec) return std::unexpected(io_error(ec));
  }
  fs::remove(from, ec);  // only succeeds when nothing was left behind
  return {};
}

// Whether the note file that a trash entry's record names exists in its
// folder while no record of the index names it.
bool unlisted_file_of_entry(const config::AppPaths& paths, const std::vector<NoteMetadata>& index,
                            const NoteMetadata& trashed) {
  if (!trashed.file_name.ends_with(".md")) return false;
  auto file = note_file_path(paths, trashed.file_name, trashed.category);
  if (!file || !path_is_reportable(*file)) return false;
  return std::ranges::none_of(
      index, [&](const NoteMetadata& m) { return m.file_name == trashed.file_name && m.category == trashed.category; });
}

}  // namespace

fs::path trash_dir(const fs::path& data_dir) { return data_dir / ".zindle-trash"; }

std::vector<TrashEntry> load_trash_index(const fs::path& data_dir) {
  // Read on the main thread (every delete, restore and trash listing): a pipe
  // or a device in its place is refused at once, as a damaged index.
  auto text = core::read_regular_file(trash_dir(data_dir) / "index.json");
  if (!text) return {};
  auto entries = parse_trash_index(*text);
  if (!entries) return {};
  return std::move(*entries);
}

core::Status save_trash_index(const fs::path& data_dir, const std::vector<TrashEntry>& entries) {
  std::error_code ec;
  fs::create_directories(trash_dir(data_dir), ec);
  if (ec) return std::unexpected(io_error(ec));
  return core::write_json_atomic(trash_dir(data_dir) / "index.json", entries);
}

void enforce_trash_capacity(const fs::path& data_dir, std::vector<TrashEntry>& entries) {
  if (entries.size() <= kTrashCapacity) return;
  sort_newest_first(entries);
  std::vector<TrashEntry> rest(std::make_move_iterator(entries.begin() + kTrashCapacity),
                               std::make_move_iterator(entries.end()));
  entries.resize(kTrashCapacity);
  const fs::path tdir = trash_dir(data_dir);
  std::vector<bool> failed(rest.size(), false);
  std::vector<fs::path> purged_files;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (!is_plain_name(rest[i].trash_file_name)) continue;
    const fs::path file = tdir / "files" / rest[i].trash_file_name;
    purged_files.push_back(file);
    if (!path_is_reportable(file)) continue;
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) {
      core::log_line(fmt::format("prune trash note file failed ({}): {}", file.string(), io_error(ec).message));
      failed[i] = true;
    }
  }
  // Pictures that other notes name (copied from the purged note) go back to
  // images/ before the purged note's folder is deleted.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const TrashEntry& e = rest[i];
    if (!is_plain_name(e.note.id)) continue;
    const fs::path images = tdir / "images" / e.note.id;
    if (!path_is_reportable(images)) continue;
    if (folder_has_entries(images) &&
        !keep_named_pictures(images, data_dir / "images" / e.note.id,
                             texts_after_picture_folder(data_dir, e.note.id, purged_files))
             .all) {
      // The folder stays in the trash with its entry until a later trim
      // can put them back.
      core::log_line(fmt::format("prune trash images kept ({}): a picture another note names could not be put back",
                                 images.string()));
      failed[i] = true;
      continue;
    }
    std::error_code ec;
    fs::remove_all(images, ec);
    if (ec) {
      core::log_line(fmt::format("prune trash images failed ({}): {}", images.string(), io_error(ec).message));
      failed[i] = true;
    }
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (failed[i]) entries.push_back(std::move(rest[i]));
  }
}

core::Result<std::size_t> prune_trash_at_startup(const config::AppPaths& paths) {
  auto lock = lock_notes_store(paths);
  std::vector<TrashEntry> entries = load_trash_index(paths.data_dir);
  if (entries.size() <= kTrashCapacity) return 0;
  const std::size_t before = entries.size();
  enforce_trash_capacity(paths.data_dir, entries);
  const std::size_t dropped = before - entries.size();
  if (dropped == 0) return 0;
  if (auto s = save_trash_index(paths.data_dir, entries); !s) return std::unexpected(s.error());
  return dropped;
}

core::Status delete_note(const config::AppPaths& paths, std::string_view id, platform::RecycleBin& recycle_bin,
                         core::Timestamp now) {
  auto lock = lock_notes_store(paths);
  auto loaded = ensure_and_load_metadata(paths);
  if (!loaded) return std::unexpected(loaded.error());
  std::vector<NoteMetadata>& notes = *loaded;
  auto index = find_note_index(notes, id);
  if (!index) return std::unexpected(note_not_found_error(id));
  const NoteMetadata record = notes[*index];
  notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(*index));

  const fs::path data = paths.data_dir;
  const fs::path tdir = trash_dir(data);
  const bool id_plain = is_plain_name(id);
  std::optional<fs::path> source;
  if (auto p = note_file_path(paths, record.file_name, record.category)) source = *p;
  const std::string trash_name = fmt::format("{}.md", id_plain ? std::string(id) : core::new_uuid_v4());
  const fs::path trash_file = tdir / "files" / trash_name;
  std::optional<fs::path> images;
  if (id_plain) images = data / "images" / std::string(id);
  const fs::path trash_images = tdir / "images" / std::string(id_plain ? id : "");

  bool moved_file = false;
  bool moved_images = false;
  auto move_into_trash = [&]() -> core::Status {
    std::error_code ec;
    if (source && path_is_reportable(*source)) {
      if (path_is_reportable(trash_file)) fs::remove(trash_file, ec);
      fs::rename(*source, trash_file, ec);
      if (ec) return std::unexpected(io_error(ec));
      moved_file = true;
    }
    if (images && path_is_reportable(*images)) {
      if (path_is_reportable(trash_images)) fs::remove_all(trash_images, ec);
      fs::rename(*images, trash_images, ec);
      if (ec) return std::unexpected(io_error(ec));
      moved_images = true;
    }
    return {};
  };
  // The texts that name this note's pictures, read before anything moves
  // (the note's own file left out), so that the step in which the note leaves
  // the index and its files move takes no longer than a few renames.
  std::vector<std::string> named;
  if (images && path_is_reportable(*images) && folder_has_entries(*images)) {
    named = texts_after_picture_folder(data, id, source ? std::vector<fs::path>{*source} : std::vector<fs::path>{});
  }
  std::vector<TrashEntry> entries;
  // Takes the note's record out of the trash index again: the note stays
  // where it was.
  auto unrecord = [&](const std::vector<TrashEntry>& before) {
    if (auto back = save_trash_index(data, before); !back) {
      core::log_line(
          fmt::format("failed to take a deletion back out of the trash index: {}", core::to_string(back.error())));
    }
  };
  // An error of the trash's own steps (the fallback follows); the notes
  // index's own failure is answered at once.
  auto into_trash = [&]() -> core::Result<core::Status> {
    std::error_code ec;
    fs::create_directories(tdir / "files", ec);
    if (ec) return std::unexpected(io_error(ec));
    const bool had_images = images && path_is_reportable(*images);
    if (had_images) {
      fs::create_directories(tdir / "images", ec);
      if (ec) return std::unexpected(io_error(ec));
    }
    const std::vector<TrashEntry> before = load_trash_index(data);
    entries = before;
    std::erase_if(entries, [&](const TrashEntry& e) { return e.note.id == id; });
    entries.push_back(TrashEntry{record, now, trash_name, had_images});
    // The trash records the note before its file and pictures move: a process
    // ended in between finds the note listed and in the trash (restoring it
    // then only drops the entry), never in neither.
    if (auto s = save_trash_index(data, entries); !s) return std::unexpected(s.error());
    // They move once the index without the note is written, just before it
    // replaces the old one.
    std::optional<core::AppError> move_error;
    auto saved = save_metadata(paths, std::vector<NoteMetadata>(notes), [&]() -> core::Status {
      if (auto s = move_into_trash(); !s) {
        move_error = s.error();
        return s;
      }
      // A picture copied from this note into another one keeps this note's
      // path: it stays in images/ for that note.
      if (moved_images && !named.empty()) keep_named_pictures(trash_images, *images, named);
      return {};
    });
    if (move_error) {
      unrecord(before);
      return std::unexpected(*move_error);
    }
    if (!saved && !moved_file && !moved_images) unrecord(before);
    return saved;
  };

  auto trashed = into_trash();
  if (trashed) {
    if (!*trashed) return *trashed;
    // Past the capacity the oldest entries go for good, once the note is safe.
    if (entries.size() > kTrashCapacity) {
      enforce_trash_capacity(data, entries);
      if (auto s = save_trash_index(data, entries); !s) {
        core::log_line(fmt::format("failed to save the trimmed trash index: {}", core::to_string(s.error())));
      }
    }
    return {};
  }
  core::log_line(fmt::format("move note to app trash failed: {}", core::to_string(trashed.error())));
  std::error_code ec;
  std::optional<fs::path> file_at;
  if (moved_file) {
    fs::rename(trash_file, *source, ec);
    file_at = ec ? trash_file : *source;
  } else if (source && path_is_reportable(*source)) {
    file_at = *source;
  }
  std::optional<fs::path> images_at;
  if (moved_images) {
    fs::rename(trash_images, *images, ec);
    images_at = ec ? trash_images : *images;
  } else if (images && path_is_reportable(*images)) {
    images_at = *images;
  }
  // Without a file in the recycle bin the note would be in no index at all.
  if (!file_at) return std::unexpected(trashed.error());
  // The file and pictures go to the recycle bin once the index without the
  // note is written, just before it replaces the old one: a recycle bin
  // that refuses them, or a disk too full for the index, leaves the note
  // listed with its file, and the error is returned.
  return save_metadata(paths, std::move(notes), [&]() -> core::Status {
    if (auto r = recycle_bin.move_to_recycle_bin(*file_at); !r) return r;
    if (images_at) {
      // Pictures that other notes name stay in images/<id>: beside the
      // folder that goes to the recycle bin until it has gone, when it is
      // that folder.
      const bool in_place = *images_at == *images;
      const fs::path kept = in_place ? data / "images" / fmt::format(".{}.kept", id) : *images;
      const bool keeping = folder_has_entries(*images_at) && keep_named_pictures(*images_at, kept, named).any;
      if (auto r = recycle_bin.move_to_recycle_bin(*images_at); !r) {
        core::log_line(fmt::format("failed to move note images to the recycle bin: {}", core::to_string(r.error())));
        if (keeping && in_place) fs::remove_all(kept, ec);
      } else if (keeping && in_place) {
        fs::rename(kept, *images, ec);
      }
    }
    return {};
  });
}

core::Result<NoteMetadata> restore_note_from_trash(const config::AppPaths& paths, std::string_view id,
                                                   core::Timestamp now) {
  auto lock = lock_notes_store(paths);
  auto loaded = ensure_and_load_metadata(paths);
  if (!loaded) return std::unexpected(loaded.error());
  const fs::path data = paths.data_dir;
  const fs::path tdir = trash_dir(data);
  std::vector<TrashEntry> entries = load_trash_index(data);
  auto index = find_entry(entries, id);
  if (!index) return std::unexpected(note_not_found_error(id));
  const TrashEntry entry = entries[*index];
  NoteMetadata record = entry.note;

  std::optional<fs::path> source;
  if (is_plain_name(entry.trash_file_name)) source = tdir / "files" / entry.trash_file_name;
  const bool source_exists = source && path_is_reportable(*source);
  auto restore_images = [&]() -> core::Status {
    if (!entry.has_images || !is_plain_name(id)) return {};
    return merge_images_folder(tdir / "images" / std::string(id), data / "images" / std::string(id));
  };
  auto drop_entry = [&]() -> core::Status {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index));
    return save_trash_index(data, entries);
  };

  // A record of the id whose file is gone is no listed note: a deletion ended
  // between the renames of its file and its index, or an older build's
  // deletion or restore cut short, left it. The restore takes its place.
  std::erase_if(*loaded, [&](const NoteMetadata& m) {
    if (m.id != id) return false;
    auto file = note_file_path(paths, m.file_name, m.category);
    return file && !path_is_reportable(*file);
  });
  if (auto listed = find_note_index(*loaded, id)) {
    // A restore under a new id that ended after the trashed file moved to the
    // name its entry gives but before the index listed it left that file in
    // no record: it comes back as the note it is, under the id its name
    // starts with when that id is free (as a rebuild would take it).
    if (!source_exists && unlisted_file_of_entry(paths, *loaded, entry.note)) {
      const std::string& name = entry.note.file_name;
      std::string from_name = name.substr(0, std::min(name.find('_'), name.size() - 3));
      record.id = is_plain_note_id(from_name) && !find_note_index(*loaded, from_name) ? std::move(from_name)
                                                                                      : core::new_uuid_v4();
    } else if (!source_exists) {
      // The note is back already (an earlier restore, or sync); only the
      // stale trash entry goes.
      if (auto s = restore_images(); !s) return std::unexpected(s.error());
      if (auto s = drop_entry(); !s) return std::unexpected(s.error());
      return (*loaded)[*listed];
    }
    if (source_exists) {
      record.id = core::new_uuid_v4();
      record.file_name = make_note_file_name(record.id, record.title);
    }
  }

  auto target = note_file_path(paths, record.file_name, record.category);
  if (!target) return std::unexpected(target.error());
  if (source_exists && path_is_reportable(*target)) {
    const std::string stem = is_plain_name(record.id) ? record.id : core::new_uuid_v4();
    record.file_name = free_note_file_name(target->parent_path(), fmt::format("{}-恢复.md", stem));
    target = note_file_path(paths, record.file_name, record.category);
    if (!target) return std::unexpected(target.error());
  }
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return std::unexpected(io_error(ec));

  // A note that comes back under another name (its own is taken, or another
  // listed note holds its id) has that name written into its trash entry
  // first: a restore ended after the file moved but before the index took its
  // place then finds the file under the name the entry gives, never the other
  // file of its old name.
  if (source_exists && record.file_name != entry.note.file_name) {
    entries[*index].note.file_name = record.file_name;
    if (auto s = save_trash_index(data, entries); !s) return std::unexpected(s.error());
  }
  // The file and pictures move back once the index naming the note is
  // written, just before that index replaces the old one: a restore refused
  // by the disk or ended by the process before then leaves the note in the
  // trash, one ended after finds it listed with its file and pictures. When
  // the pictures cannot move back, the file goes back into the trash.
  record.updated_at = now;
  loaded->push_back(record);
  bool moved = false;
  auto saved = save_metadata(paths, std::move(*loaded), [&]() -> core::Status {
    if (source_exists) {
      std::error_code move_ec;
      fs::rename(*source, *target, move_ec);
      if (move_ec) return std::unexpected(io_error(move_ec));
      moved = true;
    }
    return restore_images();
  });
  if (!saved) {
    if (moved) fs::rename(*target, *source, ec);
    return std::unexpected(saved.error());
  }
  if (auto s = drop_entry(); !s) return std::unexpected(s.error());
  return record;
}

std::vector<TrashEntry> list_trash(const config::AppPaths& paths) {
  std::vector<TrashEntry> entries = load_trash_index(paths.data_dir);
  sort_newest_first(entries);
  return entries;
}

}  // namespace zv::services
