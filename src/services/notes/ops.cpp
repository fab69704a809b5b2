#include "services/notes/ops.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "core/folder_entries.h"
#include "core/ids.h"
#include "core/shared_parts.h"
#include "core/time.h"
#include "services/notes/categories.h"
#include "services/notes/conflicts.h"
#include "services/notes/files.h"
#include "services/notes/store.h"
#include "services/notes/text.h"

namespace zv::services {

namespace fs = std::filesystem;

namespace {

// The notes index (the metadata folder made first when missing), the
// position of the entry of `id` in it and a copy of that entry to change; the
// not-found error when it has none. Callers hold the store lock around this
// and the save, which replaces the entry with the copy.
struct IndexWithEntry {
  std::shared_ptr<const std::vector<NoteMetadata>> notes;
  std::size_t at = 0;
  NoteMetadata entry;

  core::Status save(const config::AppPaths& paths, const std::function<core::Status()>& before_rename = {}) {
    IndexChange change;
    change.replaced.emplace_back(at, std::move(entry));
    return save_metadata_change(paths, std::move(notes), std::move(change), before_rename);
  }
};

core::Result<IndexWithEntry> load_index_with_entry(const config::AppPaths& paths, std::string_view id) {
  auto loaded = ensure_and_load_metadata_shared(paths);
  if (!loaded) return std::unexpected(loaded.error());
  auto index = find_shared_note_index(paths, **loaded, id);
  if (!index) return std::unexpected(note_not_found_error(id));
  NoteMetadata entry = (**loaded)[*index];
  return IndexWithEntry{std::move(*loaded), *index, std::move(entry)};
}

// A note file written (write_note_file) on a thread of its own while the
// caller prepares and syncs the index; the index takes the place of the old
// one only after wait() said the note file is in place, so it never names a
// file that is not there yet. The object waits for the write when it ends.
class NoteFileWrite {
 public:
  NoteFileWrite(const fs::path& path, std::string_view content) {
    try {
      pending_ = std::async(std::launch::async, [path, content] { return write_note_file(path, content); });
    } catch (const std::system_error&) {
      result_ = write_note_file(path, content);
    }
  }

  core::Status wait() {
    if (pending_.valid()) result_ = pending_.get();
    return result_;
  }

 private:
  std::future<core::Status> pending_;
  core::Status result_;
};

// The entry's file when its names are safe, else none.
std::optional<fs::path> existing_path(const config::AppPaths& paths, const NoteMetadata& m) {
  auto p = note_file_path(paths, m.file_name, m.category);
  if (!p) return std::nullopt;
  return *p;
}

// Which note files exist, from one read of each folder the index names
// instead of a look at every file. A name that is a link is looked at (a link
// to nothing is no note). One thread uses an object at a time.
class PresentNoteFiles {
 public:
  explicit PresentNoteFiles(const config::AppPaths& paths) : paths_(paths) {}

  // Reads notes/ and each category folder in it now, as present_of() reads
  // them when it first needs them: the category folders on a few threads of
  // their own, each from when the listing of notes/ names it.
  void read_ahead() {
    const fs::path root = notes_dir(paths_);
    Folder& listing = *(folders_[""] = std::make_unique<Folder>());
    CategoryReaders readers(root);
    listing.read(root, [&](std::string_view name, core::EntryKind kind) {
      if (kind != core::EntryKind::folder || !is_plain_name(name)) return;
      auto [it, added] = folders_.try_emplace(std::string(name));
      if (!added) return;
      it->second = std::make_unique<Folder>();
      readers.add(it->first, *it->second);
    });
  }

  // Whether each entry's file exists (present[i] for notes[i]). Every folder
  // the entries name is read first; a long list is then looked up in parts,
  // each taken by the first of a few threads to be free (the calling thread
  // among them, so that it never waits for a thread that has not started).
  std::vector<char> present_of(const std::vector<NoteMetadata>& notes) {
    const std::string* category = nullptr;
    for (const NoteMetadata& m : notes) {
      if (category != nullptr && m.category == *category) continue;
      category = &m.category;
      if (is_note_category(m.category)) folder(m.category);
    }
    std::vector<char> present(notes.size(), 0);
    const std::size_t parts = notes.size() / kEntriesPerPart + 1;
    core::share_parts(parts, std::min(kLookupThreads, (parts - 1) / 2), [&](std::size_t part) {
      Lookup lookup;
      const std::size_t from = notes.size() * part / parts;
      const std::size_t to = notes.size() * (part + 1) / parts;
      for (std::size_t i = from; i < to; ++i) present[i] = contains(notes[i], lookup);
    });
    return present;
  }

 private:
  // The names of one folder's entries in one buffer, in a hash table for
  // look-ups, each with whether it has to be looked at (a link, or a file
  // system that does not give the kind). Not moved once read: the names
  // point into its buffer.
  class Folder {
   public:
    enum class Kind { missing, file, look };

    // `seen(name, kind)` is called for each entry.
    void read(const fs::path& folder, const std::function<void(std::string_view, core::EntryKind)>& seen = {}) {
      std::vector<std::pair<std::size_t, bool>> starts;
      core::for_each_folder_entry(folder, [&](std::string_view name, core::EntryKind kind) {
        if (seen) seen(name, kind);
        starts.emplace_back(text_.size(), kind == core::EntryKind::look);
        text_.append(name);
        text_.push_back('\0');
      });
      names_.reserve(starts.size());
      for (const auto& [at, look] : starts) names_.emplace_back(std::string_view(text_.c_str() + at), look);
      std::size_t size = 16;
      while (size < 2 * names_.size()) size *= 2;
      slots_.assign(size, 0);
      for (std::size_t i = 0; i < names_.size(); ++i) {
        std::size_t at = slot_of(names_[i].first);
        while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = i + 1;
      }
    }

    Kind kind_of(std::string_view name) const {
      for (std::size_t at = slot_of(name); slots_[at] != 0; at = (at + 1) & (slots_.size() - 1)) {
        const auto& [entry, look] = names_[slots_[at] - 1];
        if (entry == name) return look ? Kind::look : Kind::file;
      }
      return Kind::missing;
    }

   private:
    std::size_t slot_of(std::string_view name) const {
      return std::hash<std::string_view>{}(name) & (slots_.size() - 1);
    }

    std::string text_;
    std::vector<std::pair<std::string_view, bool>> names_;
    // Open addressing: 0 is empty, else the position in names_ plus one.
    std::vector<std::size_t> slots_ = std::vector<std::size_t>(16, 0);
  };

  static constexpr std::size_t kLookupThreads = 3;
  static constexpr std::size_t kEntriesPerPart = 1024;

  using FolderMap = std::unordered_map<std::string, std::unique_ptr<Folder>>;

  // The folder of the category last looked up (entries of one category
  // mostly follow each other), in a list that stays as it is meanwhile.
  struct Lookup {
    const std::string* category = nullptr;
    const Folder* folder = nullptr;  // none: no note category

    const Folder* folder_of(const NoteMetadata& m, const FolderMap& folders) {
      if (category != nullptr && m.category == *category) return folder;
      category = &m.category;
      auto it = is_note_category(m.category) ? folders.find(m.category) : folders.end();
      return folder = it == folders.end() ? nullptr : it->second.get();
    }
  };

  // Only looks up: the folder of the entry's category is read.
  bool contains(const NoteMetadata& m, Lookup& lookup) const {
    if (!is_plain_name(m.file_name)) return false;
    const Folder* in = lookup.folder_of(m, folders_);
    if (in == nullptr) return false;
    switch (in->kind_of(m.file_name)) {
      case Folder::Kind::missing:
        return false;
      case Folder::Kind::file:
        return true;
      case Folder::Kind::look:
        break;
    }
    auto p = existing_path(paths_, m);
    return p && path_is_reportable(*p);
  }

  // Category folders read while the listing of notes/ goes on: each added
  // one is read by one of up to kThreads threads, or by the adding thread
  // when the object ends and no thread has taken it yet (none could be
  // started, or none has run); all are read when the object ends.
  class CategoryReaders {
   public:
    explicit CategoryReaders(fs::path root) : root_(std::move(root)) {}
    CategoryReaders(const CategoryReaders&) = delete;
    CategoryReaders& operator=(const CategoryReaders&) = delete;
    // What no thread has taken yet is read here.
    ~CategoryReaders() {
      {
        std::lock_guard guard(mutex_);
        listed_ = true;
      }
      more_.notify_all();
      read_pending();
      for (std::thread& t : threads_) t.join();
    }

    void add(const std::string& category, Folder& folder) {
      {
        std::lock_guard guard(mutex_);
        pending_.emplace_back(root_ / category, &folder);
      }
      more_.notify_one();
      if (threads_.size() >= kThreads) return;
      try {
        threads_.emplace_back([this] { read_pending(); });
      } catch (const std::system_error&) {
        // Read when the object ends.
      }
    }

   private:
    static constexpr std::size_t kThreads = 3;

    // Until the listing ended and nothing is left (once it ended, without waiting).
    void read_pending() {
      std::unique_lock lock(mutex_);
      while (true) {
        more_.wait(lock, [&] { return listed_ || !pending_.empty(); });
        if (pending_.empty()) return;
        auto [folder, into] = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        into->read(folder);
        lock.lock();
      }
    }

    fs::path root_;
    std::mutex mutex_;
    std::condition_variable more_;
    std::deque<std::pair<fs::path, Folder*>> pending_;
    bool listed_ = false;
    std::vector<std::thread> threads_;
  };

  // The folder of a category, read when first asked for.
  Folder& folder(const std::string& category) {
    auto [it, added] = folders_.try_emplace(category);
    if (added) {
      it->second = std::make_unique<Folder>();
      it->second->read(category.empty() ? notes_dir(paths_) : notes_dir(paths_) / category);
    }
    return *it->second;
  }

  const config::AppPaths& paths_;
  FolderMap folders_;
};

core::Status check_category(std::string_view category) {
  if (!is_note_category(category)) return std::unexpected(category_invalid_chars_error());
  return {};
}

core::AppError parent_cycle_error(std::string_view id) {
  return core::app_error_with_detail(core::new_app_error("noteParentCycle", "不能把笔记挂到它自己或它的子笔记下面"),
                                     "noteId", id);
}

}  // namespace

core::AppError category_invalid_chars_error() {
  return core::new_app_error("categoryNameInvalidChars", "分类名不能包含特殊字符");
}

bool is_note_category(std::string_view category) { return category.empty() || is_plain_name(category); }

namespace {

// The listed notes: the index kept alive and its present entries newest first
// (by reference), or, when conflict copies are among them, the collapsed copies.
struct Listed {
  std::shared_ptr<const std::vector<NoteMetadata>> index;
  std::vector<const NoteMetadata*> entries;
  std::optional<std::vector<NoteMetadata>> collapsed;
};

core::Result<Listed> listed_notes(const config::AppPaths& paths) {
  PresentNoteFiles files(paths);
  // An index file read afresh is parsed while the folders are read.
  bool read_ahead = false;
  auto loaded = ensure_and_load_metadata_shared(paths, [&] {
    files.read_ahead();
    read_ahead = true;
  });
  if (!loaded) return std::unexpected(loaded.error());
  if (!read_ahead) files.read_ahead();
  Listed out{*loaded, {}, std::nullopt};
  const std::vector<NoteMetadata>& index = *out.index;
  const std::vector<char> present = files.present_of(index);
  out.entries.reserve(index.size());
  bool any_copy = false;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (!present[i]) continue;
    out.entries.push_back(&index[i]);
    any_copy = any_copy || is_conflict_copy(index[i]);
  }
  const auto newer = [](const NoteMetadata& a, const NoteMetadata& b) { return a.updated_at > b.updated_at; };
  if (any_copy) {
    std::vector<NoteMetadata> copies;
    copies.reserve(out.entries.size());
    for (const NoteMetadata* m : out.entries) copies.push_back(*m);
    out.collapsed = collapse_conflict_copies(std::move(copies));
    std::stable_sort(out.collapsed->begin(), out.collapsed->end(), newer);
    return out;
  }
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [&](const NoteMetadata* a, const NoteMetadata* b) { return newer(*a, *b); });
  return out;
}

// The file a renamed or moved note leaves behind goes to the recycle bin; where
// there is none (a file system without a trash) it is removed, so that the old
// text never comes back beside the new file as a second note. The save stands.
void discard_old_note_file(const fs::path& old_path, platform::RecycleBin& recycle_bin) {
  auto recycled = recycle_bin.move_to_recycle_bin(old_path);
  if (recycled) return;
  std::error_code ec;
  fs::remove(old_path, ec);
  if (ec) {
    fmt::print(stderr, "old file of a renamed note kept ({}): {}; {}\n", old_path.string(), recycled.error().message,
               ec.message());
  } else {
    fmt::print(stderr, "old file of a renamed note removed, no recycle bin ({}): {}\n", old_path.string(),
               recycled.error().message);
  }
}

}  // namespace

core::Result<std::vector<NoteMetadata>> list_notes(const config::AppPaths& paths) {
  auto listed = listed_notes(paths);
  if (!listed) return std::unexpected(listed.error());
  if (listed->collapsed) return std::move(*listed->collapsed);
  std::vector<NoteMetadata> shown;
  shown.reserve(listed->entries.size());
  for (const NoteMetadata* m : listed->entries) shown.push_back(*m);
  return shown;
}

core::Result<std::string> list_notes_json(const config::AppPaths& paths) {
  auto listed = listed_notes(paths);
  if (!listed) return std::unexpected(listed.error());
  if (listed->collapsed) {
    json::Writer w(json::Style::compact);
    write_json(w, *listed->collapsed);
    return w.take();
  }
  return compact_json_of(paths, *listed->index, listed->entries);
}

core::Result<NoteMetadata> find_note_metadata(const config::AppPaths& paths, std::string_view id) {
  auto loaded = load_metadata_shared(paths);
  if (!loaded) return std::unexpected(loaded.error());
  auto i = find_shared_note_index(paths, **loaded, id);
  if (!i) return std::unexpected(note_not_found_error(id));
  return (**loaded)[*i];
}

core::Result<NoteContent> get_note(const config::AppPaths& paths, std::string_view id) {
  auto loaded = ensure_and_load_metadata_shared(paths);
  if (!loaded) return std::unexpected(loaded.error());
  auto index = find_shared_note_index(paths, **loaded, id);
  if (!index) return std::unexpected(note_not_found_error(id));
  const NoteMetadata* meta = &(**loaded)[*index];
  auto path = note_file_path(paths, meta->file_name, meta->category);
  if (!path) return std::unexpected(path.error());
  auto text = read_note_text(*path);
  if (!text) return std::unexpected(text.error());
  return note_content_of(*meta, std::move(*text));
}

core::Result<NoteContent> create_note(const config::AppPaths& paths, const SaveNoteRequest& request,
                                      core::Timestamp now) {
  if (auto s = check_category(request.category); !s) return std::unexpected(s.error());
  auto lock = lock_notes_store(paths);
  auto loaded = ensure_and_load_metadata_shared(paths);
  if (!loaded) return std::unexpected(loaded.error());

  NoteMetadata m;
  m.id = core::new_uuid_v4();
  m.title = request.title;
  m.file_name = make_note_file_name(m.id, request.title);
  m.category = request.category;
  m.created_at = now;
  m.updated_at = now;
  m.word_count = count_note_words(request.content);
  m.preview = make_note_preview(request.content, request.format);
  m.format = normalize_note_format(request.format);

  auto path = note_file_path(paths, m.file_name, m.category);
  if (!path) return std::unexpected(path.error());
  NoteFileWrite written(*path, request.content);

  IndexChange change;
  change.appended.push_back(m);
  if (auto s = save_metadata_change(paths, std::move(*loaded), std::move(change), [&] { return written.wait(); }); !s) {
    return std::unexpected(s.error());
  }
  return note_content_of(m, request.content);
}

core::Result<NoteContent> update_note(const config::AppPaths& paths, std::string_view id,
                                      const SaveNoteRequest& request, platform::RecycleBin& recycle_bin,
                                      core::Timestamp now) {
  if (auto s = check_category(request.category); !s) return std::unexpected(s.error());
  auto lock = lock_notes_store(paths);
  auto loaded = load_index_with_entry(paths, id);
  if (!loaded) return std::unexpected(loaded.error());
  NoteMetadata& m = loaded->entry;

  const std::string old_name = m.file_name;
  const std::string old_category = m.category;
  const std::optional<fs::path> old_path = existing_path(paths, m);

  const fs::path folder = request.category.empty() ? notes_dir(paths) : notes_dir(paths) / request.category;
  const std::string new_name =
      free_note_file_name(folder, make_note_file_name(m.id, request.title), old_path.value_or(fs::path{}));
  auto new_path = note_file_path(paths, new_name, request.category);
  if (!new_path) return std::unexpected(new_path.error());
  NoteFileWrite written(*new_path, request.content);

  if (request.format) m.format = normalize_note_format(request.format);
  const std::string effective = normalize_note_format(m.format);
  m.format = effective;
  m.title = request.title;
  m.file_name = new_name;
  m.category = request.category;
  m.updated_at = now;
  m.word_count = count_note_words(request.content);
  m.preview = make_note_preview(request.content, effective);
  NoteContent saved = note_content_of(m, request.content);
  if (auto s = loaded->save(paths, [&] { return written.wait(); }); !s) return std::unexpected(s.error());

  if ((new_name != old_name || request.category != old_category) && old_path && path_is_reportable(*old_path) &&
      !same_file_path(*old_path, *new_path)) {
    discard_old_note_file(*old_path, recycle_bin);
  }
  return saved;
}

core::Status reorder_notes(const config::AppPaths& paths, const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  auto lock = lock_notes_store(paths);
  auto loaded = ensure_and_load_metadata_shared(paths);
  if (!loaded) return std::unexpected(loaded.error());
  const std::vector<NoteMetadata>& notes = **loaded;
  IndexChange change;
  for (std::size_t p = 0; p < ids.size(); ++p) {
    auto at = find_shared_note_index(paths, notes, ids[p]);
    if (!at) continue;
    change.replaced.emplace_back(*at, notes[*at]);
    change.replaced.back().second.manual_order = static_cast<std::int64_t>(p);
  }
  if (change.replaced.empty()) return {};
  return save_metadata_change(paths, std::move(*loaded), std::move(change));
}

core::Status set_note_parent(const config::AppPaths& paths, std::string_view id,
                             const std::optional<std::string>& parent_id) {
  auto lock = lock_notes_store(paths);
  auto loaded = ensure_and_load_metadata_shared(paths);
  if (!loaded) return std::unexpected(loaded.error());
  const std::vector<NoteMetadata>& notes = **loaded;
  if (parent_id) {
    std::unordered_map<std::string_view, std::size_t> first;
    for (std::size_t i = notes.size(); i-- > 0;) first[notes[i].id] = i;
    std::optional<std::string_view> cursor = *parent_id;
    // The given parent and at most as many ancestors as there are entries.
    for (std::size_t tested = 0; cursor && tested <= notes.size(); ++tested) {
      if (*cursor == id) return std::unexpected(parent_cycle_error(id));
      auto it = first.find(*cursor);
      if (it == first.end() || !notes[it->second].parent_id) break;
      cursor = *notes[it->second].parent_id;
    }
  }
  auto index = find_shared_note_index(paths, notes, id);
  if (!index) return std::unexpected(note_not_found_error(id));
  IndexChange change;
  change.replaced.emplace_back(*index, notes[*index]);
  change.replaced.back().second.parent_id = parent_id;
  return save_metadata_change(paths, std::move(*loaded), std::move(change));
}

core::Status set_note_pinned(const config::AppPaths& paths, std::string_view id, bool pinned) {
  auto lock = lock_notes_store(paths);
  auto loaded = load_index_with_entry(paths, id);
  if (!loaded) return std::unexpected(loaded.error());
  loaded->entry.pinned = pinned;
  return loaded->save(paths);
}

core::Result<NoteMetadata> move_note_to_category(const config::AppPaths& paths, std::string_view id,
                                                 std::string_view category) {
  if (auto s = check_category(category); !s) return std::unexpected(s.error());
  auto lock = lock_notes_store(paths);
  auto loaded = load_index_with_entry(paths, id);
  if (!loaded) return std::unexpected(loaded.error());
  NoteMetadata& m = loaded->entry;
  if (m.category == category) return m;

  auto old_path = note_file_path(paths, m.file_name, m.category);
  if (!old_path) return std::unexpected(old_path.error());
  const fs::path folder = category.empty() ? notes_dir(paths) : notes_dir(paths) / category;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  const std::string new_name = free_note_file_name(folder, m.file_name, *old_path);
  auto new_path = note_file_path(paths, new_name, category);
  if (!new_path) return std::unexpected(new_path.error());
  const std::string old_category = m.category;
  m.category = std::string(category);
  m.file_name = new_name;
  NoteMetadata moved = m;
  // The file moves only once the index that names its new place is written
  // and synced, just before that index replaces the old one; the move is kept
  // until then, so that a process ended in between leaves what the next start
  // moves back where the old index names it.
  bool renamed = false;
  auto saved = loaded->save(paths, [&]() -> core::Status {
    if (!path_is_reportable(*old_path)) return {};
    if (auto kept = keep_category_change(paths, old_category, {{*old_path, *new_path}}, moved.id); !kept) return kept;
    std::error_code moving;
    fs::rename(*old_path, *new_path, moving);
    if (moving) return std::unexpected(core::app_error_from_io(moving));
    renamed = true;
    return {};
  });
  if (!saved) {
    // The index still names the old place (a full disk took its write): the
    // file goes back there, or the note would drop out of the list.
    if (renamed) fs::rename(*new_path, *old_path, ec);
    forget_category_change(paths);
    return std::unexpected(saved.error());
  }
  forget_category_change(paths);
  return moved;
}

}  // namespace zv::services
