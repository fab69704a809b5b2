#include "services/notes/store.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "config/data_dir_move.h"
#include "config/settings_file.h"
#include "core/ids.h"
#include "core/paths.h"
#include "core/text/utf8.h"
#include "core/time.h"
#include "services/notes/categories.h"
#include "services/notes/files.h"
#include "services/notes/index_reader.h"
#include "services/notes/text.h"

namespace zv::services {

namespace fs = std::filesystem;

namespace {

core::AppError io_error(const std::error_code& ec) { return core::app_error_from_io(ec); }

core::Status create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

// Text of a directory entry's name, ill-formed bytes replaced by U+FFFD.
std::string name_text(const fs::path& name) { return core::utf8_lossy(name.native()); }

// Read from the file's status itself: the file clock of the standard library
// counts nanoseconds in 64 bits and fails for a time past 2262.
core::Timestamp modified_time(const fs::directory_entry& entry) {
  struct stat st {};
  if (::stat(entry.path().c_str(), &st) != 0) return core::Timestamp{};
  return core::Timestamp(std::chrono::seconds{st.st_mtim.tv_sec}) + std::chrono::nanoseconds{st.st_mtim.tv_nsec};
}

// "# Title" on the first line that has it, lines with "##" excluded.
std::optional<std::string> heading_title(std::string_view content) {
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::string_view t = core::trim_unicode_whitespace(next_line(content, pos));
    if (t.starts_with("# ")) return std::string(core::trim_unicode_whitespace(t.substr(2)));
  }
  return std::nullopt;
}

std::string corrupt_stamp() { return fmt::format("{:%Y%m%d%H%M%S}", core::now_utc().seconds()); }

// Moves an index that cannot be parsed aside under a name that no earlier
// backup holds; copies it when the move fails. An error means that no copy
// could be kept.
core::Status keep_corrupt_metadata(const fs::path& meta) {
  const std::string stamp = corrupt_stamp();
  fs::path target = meta.parent_path() / fmt::format("metadata.corrupt-{}.json", stamp);
  for (unsigned n = 2; path_is_reportable(target); ++n) {
    target = meta.parent_path() / fmt::format("metadata.corrupt-{}-{}.json", stamp, n);
  }
  std::error_code ec;
  fs::rename(meta, target, ec);
  if (!ec) return {};
  std::cerr << fmt::format("failed to back up corrupt metadata {}: {}", meta.string(), io_error(ec).message)
            << std::endl;
  // The copy keeps the system's own error (a full disk says so); a part of
  // it is no copy of the index and goes again.
  if (const std::error_code copy_ec = core::copy_regular_file(meta, target)) {
    std::error_code ignored;
    fs::remove(target, ignored);
    return std::unexpected(io_error(copy_ec));
  }
  return {};
}

bool has_md_extension(const fs::path& p) { return p.extension() == ".md"; }

core::Result<QuickIndex> read_metadata_file(const config::AppPaths& paths, const std::function<void()>& alongside);
core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> load_metadata_alongside(
    const config::AppPaths& paths, const std::function<void()>& alongside);

// What identifies one version of the index file: a write through the atomic
// writer gives a new inode, an outside edit a new size or modification time.
// The change time also moves when the file is renamed or its inode reused.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Nanoseconds since 1970, held to the ends of 64 bits (the years 1677 and 2262).
std::int64_t nanoseconds_of(const timespec& t) {
  return ((core::Timestamp(std::chrono::seconds{t.tv_sec}) + std::chrono::nanoseconds{t.tv_nsec}) - core::Timestamp{})
      .count();
}

std::optional<FileIdentity> identity_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, nanoseconds_of(st.st_mtim), nanoseconds_of(st.st_ctim)};
}

// A folder is the same while its device and inode are (its times move with
// every file written in it).
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> folder_identity_of(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderIdentity{st.st_dev, st.st_ino};
}

// One entry's compact JSON: a slice of a text it may share with other entries
// (all those of an index read from its file share one).
struct CompactText {
  std::shared_ptr<const void> owner;
  std::string_view text;
};

CompactText own_compact_text(std::string text) {
  auto owner = std::make_shared<const std::string>(std::move(text));
  const std::string_view view = *owner;
  return {std::move(owner), view};
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The last index read or written by this process for one data directory.
// Read and changed only under the store's lock; the registry's own mutex
// guards the map. Readers get the list as a lease (lease_of): while any lease
// is held the list is never changed, and a save makes a new version instead;
// with none held a save told what changed edits this one in place.
struct CachedIndex {
  FileIdentity identity;
  std::shared_ptr<std::vector<NoteMetadata>> notes;
  // Leases of `notes` now held; decremented (release) when a lease ends.
  std::shared_ptr<std::atomic<long>> readers = std::make_shared<std::atomic<long>>(0);
  // The file as this process wrote it and where each entry's text starts in
  // it; both empty for an index read from the file.
  std::string text;
  std::vector<std::size_t> starts;
  // Made when first needed, under lazy_mutex, by readers holding a lease:
  // compact[i] is (*notes)[i] as compact JSON (shared with the next version
  // for every entry that stays the same), first_of_id the position of each
  // id's first entry.
  mutable std::mutex lazy_mutex;
  mutable std::vector<CompactText> compact;
  mutable std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> first_of_id;
  mutable bool ids_known = false;

  bool has_text() const { return !notes->empty() && starts.size() == notes->size(); }
  // Entry i's text as it stands in the file.
  std::string_view entry_at(std::size_t i) const;
};

// What the last preparation of a data directory (settings loaded, folders
// made) found: the settings file and the notes folder. While both are still
// what they were, the preparation is not repeated; a changed or replaced
// settings file, a data directory elsewhere or a removed notes folder starts
// it again.
struct PreparedStore {
  FileIdentity settings;
  FolderIdentity notes;
  bool operator==(const PreparedStore&) const = default;
};

std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, std::shared_ptr<CachedIndex>>& cache_registry() {
  static std::map<std::string, std::shared_ptr<CachedIndex>> r;
  return r;
}

// The names a data directory's store commands keep needing, made once for
// the last directory each thread used.
struct StoreNames {
  std::string config_dir;
  std::string data_dir;
  fs::path meta;
  fs::path settings;
  fs::path notes;
  std::string meta_key;  // the key of the kept index
  std::string prepared_key;
  std::recursive_mutex* lock = nullptr;
};

std::shared_ptr<const StoreNames> names_of(const config::AppPaths& paths) {
  thread_local std::shared_ptr<const StoreNames> last;
  if (last && last->config_dir == paths.config_dir.native() && last->data_dir == paths.data_dir.native()) return last;
  auto names = std::make_shared<StoreNames>();
  names->config_dir = paths.config_dir.native();
  names->data_dir = paths.data_dir.native();
  names->meta = metadata_path(paths);
  names->settings = paths.config_dir / config::kConfigFileName;
  names->notes = notes_dir(paths);
  names->meta_key = names->meta.string();
  names->prepared_key = paths.config_dir.string() + '\n' + paths.data_dir.string();
  names->lock = &core::target_mutex(names->meta);
  last = names;
  return names;
}

std::shared_ptr<CachedIndex> cached_index(const StoreNames& names) {
  std::lock_guard guard(cache_mutex());
  auto it = cache_registry().find(names.meta_key);
  return it == cache_registry().end() ? nullptr : it->second;
}

// A replaced index of this many entries or more that nobody else holds is
// freed on a thread of its own: whoever replaced it (the first list after the
// file changed outside, as after a sync) does not wait for its memory.
constexpr std::size_t kReleaseAsideFrom = 1000;

void release_replaced(std::shared_ptr<CachedIndex> replaced) {
  if (!replaced || replaced.use_count() != 1 || replaced->notes->size() < kReleaseAsideFrom) return;
  try {
    std::thread([gone = std::move(replaced)]() mutable { gone.reset(); }).detach();
  } catch (const std::system_error&) {
    // Freed here.
  }
}

void remember_index(const StoreNames& names, std::shared_ptr<CachedIndex> index) {
  std::shared_ptr<CachedIndex> replaced;
  {
    std::lock_guard guard(cache_mutex());
    auto& registry = cache_registry();
    if (index) {
      std::shared_ptr<CachedIndex>& slot = registry[names.meta_key];
      replaced = std::exchange(slot, std::move(index));
    } else if (auto it = registry.find(names.meta_key); it != registry.end()) {
      replaced = std::move(it->second);
      registry.erase(it);
    }
  }
  release_replaced(std::move(replaced));
}

using SharedList = std::shared_ptr<const std::vector<NoteMetadata>>;

// The kept list handed to a reader: it keeps the list alive and counts as
// held until its last copy is gone. Called under the store's lock.
SharedList lease_of(const CachedIndex& index) {
  index.readers->fetch_add(1, std::memory_order_relaxed);
  return SharedList(index.notes.get(),
                    [owner = index.notes, readers = index.readers](const std::vector<NoteMetadata>*) {
                      readers->fetch_sub(1, std::memory_order_release);
                    });
}

std::map<std::string, PreparedStore>& prepared_registry() {
  static std::map<std::string, PreparedStore> r;
  return r;
}

std::optional<PreparedStore> prepared_state(const StoreNames& names) {
  auto settings = identity_of(names.settings);
  if (!settings) return std::nullopt;
  auto notes = folder_identity_of(names.notes);
  if (!notes) return std::nullopt;
  return PreparedStore{*settings, *notes};
}

bool is_prepared(const StoreNames& names) {
  auto now = prepared_state(names);
  if (!now) return false;
  std::lock_guard guard(cache_mutex());
  auto it = prepared_registry().find(names.prepared_key);
  return it != prepared_registry().end() && it->second == *now;
}

void remember_prepared(const StoreNames& names) {
  auto now = prepared_state(names);
  std::lock_guard guard(cache_mutex());
  if (now) {
    prepared_registry()[names.prepared_key] = *now;
  } else {
    prepared_registry().erase(names.prepared_key);
  }
}

// The data directory, its settings and notes/ as every store command needs
// them: made (and the settings loaded, so migrated) unless already prepared,
// and a category change that an ended process left half-way put back.
core::Status prepare_store(const config::AppPaths& paths, const StoreNames& names) {
  if (config::data_dir_moved_away(paths.data_dir)) return std::unexpected(config::data_dir_moved_error());
  if (is_prepared(names)) return {};
  if (auto s = create_dirs(paths.data_dir); !s) return s;
  if (auto cfg = config::load_app_config(paths); !cfg && cfg.error().code != "json")
    return std::unexpected(cfg.error());
  if (auto s = create_dirs(names.notes); !s) return s;
  settle_category_change(paths);
  remember_prepared(names);
  return {};
}

constexpr std::string_view kIndexHead = "{\n  \"notes\": [";
constexpr std::string_view kIndexTail = "\n  ]\n}\n";
constexpr std::string_view kFirstEntry = "\n    ";
constexpr std::string_view kNextEntry = ",\n    ";
constexpr std::string_view kEmptyIndex = "{\n  \"notes\": []\n}\n";

std::string_view CachedIndex::entry_at(std::size_t i) const {
  const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - kNextEntry.size() : text.size() - kIndexTail.size();
  return std::string_view(text).substr(starts[i], end - starts[i]);
}

// One entry as it stands inside the index file's array (its first line
// unindented, the rest as deep as the pretty writer puts them there).
std::string entry_text(const NoteMetadata& m) {
  json::Writer w(json::Style::pretty);
  w.begin_object().key("notes").begin_array();
  write_json(w, m);
  w.end_array().end_object();
  std::string text = w.take();
  const std::size_t head = kIndexHead.size() + 5;  // "\n" and four spaces before the entry
  return text.substr(head, text.size() - head - (kIndexTail.size() - 1));
}

std::string compact_entry_text(const NoteMetadata& m) {
  json::Writer w(json::Style::compact);
  write_json(w, m);
  return w.take();
}

// The compact texts of a freshly read index that the quick reader took from
// the file, the few it could not take made here. An index the general reader
// read gets them when they are first asked for.
void keep_compact_texts(CachedIndex& index, const QuickIndex& read) {
  const std::vector<NoteMetadata>& notes = *index.notes;
  if (read.compact.size() != notes.size() || notes.empty()) return;
  index.compact.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (read.compact[i].empty()) {
      index.compact.push_back(own_compact_text(compact_entry_text(notes[i])));
    } else {
      index.compact.push_back({read.compact_owner, read.compact[i]});
    }
  }
}

bool walk_for_md(const fs::path& dir, std::set<fs::path>& visited) {
  std::error_code ec;
  fs::path canon = fs::canonical(dir, ec);
  if (ec || !visited.insert(canon).second) return false;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const fs::directory_entry& entry = *it;
    std::error_code kind_ec;
    if (entry.is_directory(kind_ec)) {
      if (walk_for_md(entry.path(), visited)) return true;
    } else if (!kind_ec && has_md_extension(entry.path())) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_plain_note_id(std::string_view text) {
  if (text.empty() || text == "." || text == ".." || text.starts_with('-')) return false;
  for (std::size_t i = 0; i < text.size();) {
    const core::Utf8Char c = core::decode_utf8_char(text, i);
    if (!c.valid) return false;
    i += c.length;
    const char32_t cp = c.code_point;
    if (cp < 0x80) {
      const bool ok = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '-' ||
                      cp == '_' || cp == '.';
      if (!ok) return false;
    } else if (cp <= 0x9F || cp == 0xFFFD || core::is_unicode_white_space(cp)) {
      return false;
    }
  }
  return true;
}

fs::path metadata_path(const config::AppPaths& paths) { return paths.data_dir / "metadata.json"; }

core::TargetLock lock_notes_store(const config::AppPaths& paths) { return core::TargetLock(*names_of(paths)->lock); }

core::Status ensure_notes_store(const config::AppPaths& paths) {
  auto list = ensure_and_load_metadata(paths);
  if (!list) return std::unexpected(list.error());
  return {};
}

core::Result<std::vector<NoteMetadata>> ensure_and_load_metadata(const config::AppPaths& paths) {
  auto shared = ensure_and_load_metadata_shared(paths);
  if (!shared) return std::unexpected(shared.error());
  return **shared;
}

core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> ensure_and_load_metadata_shared(
    const config::AppPaths& paths) {
  return ensure_and_load_metadata_shared(paths, {});
}

core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> ensure_and_load_metadata_shared(
    const config::AppPaths& paths, const std::function<void()>& alongside) {
  auto lock = lock_notes_store(paths);
  const auto names = names_of(paths);
  if (auto s = prepare_store(paths, *names); !s) return std::unexpected(s.error());
  const fs::path& meta = names->meta;
  if (auto identity = identity_of(meta)) {
    auto cached = cached_index(*names);
    if (cached && cached->identity == *identity && !cached->notes->empty()) return lease_of(*cached);
  }
  auto rebuild_and_save = [&]() -> core::Result<SharedList> {
    auto rebuilt = rebuild_metadata_from_files(paths.data_dir);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    if (auto s = save_metadata(paths, *rebuilt); !s) return std::unexpected(s.error());
    return std::make_shared<const std::vector<NoteMetadata>>(std::move(*rebuilt));
  };
  if (!path_is_reportable(meta)) return rebuild_and_save();
  auto list = load_metadata_alongside(paths, alongside);
  if (!list) return list;
  if ((*list)->empty() && notes_dir_has_files(paths.data_dir)) return rebuild_and_save();
  return list;
}

std::optional<std::size_t> find_shared_note_index(const config::AppPaths& paths, const std::vector<NoteMetadata>& notes,
                                                  std::string_view id) {
  // The caller's lease keeps `notes` (and so the kept index) from changing.
  auto cached = cached_index(*names_of(paths));
  if (!cached || cached->notes.get() != &notes) return find_note_index(notes, id);
  std::lock_guard guard(cached->lazy_mutex);
  if (!cached->ids_known) {
    cached->first_of_id.clear();
    cached->first_of_id.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) cached->first_of_id.try_emplace(notes[i].id, i);
    cached->ids_known = true;
  }
  auto it = cached->first_of_id.find(id);
  if (it == cached->first_of_id.end()) return std::nullopt;
  return it->second;
}

std::string compact_json_of(const config::AppPaths& paths, const std::vector<NoteMetadata>& notes,
                            const std::vector<const NoteMetadata*>& entries) {
  std::string out = "[";
  auto cached = cached_index(*names_of(paths));
  if (!cached || cached->notes.get() != &notes) {
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (k > 0) out.push_back(',');
      out.append(compact_entry_text(*entries[k]));
    }
    out.push_back(']');
    return out;
  }
  {
    std::lock_guard guard(cached->lazy_mutex);
    if (cached->compact.size() != notes.size()) {
      cached->compact.clear();
      cached->compact.reserve(notes.size());
      for (const NoteMetadata& m : notes) cached->compact.push_back(own_compact_text(compact_entry_text(m)));
    }
  }
  // The caller's lease keeps the texts as they are: they are only changed in
  // place while no lease is held.
  const std::vector<CompactText>& texts = cached->compact;
  std::size_t total = 2 + entries.size();
  for (const NoteMetadata* m : entries) total += texts[static_cast<std::size_t>(m - notes.data())].text.size();
  out.reserve(total);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (k > 0) out.push_back(',');
    out.append(texts[static_cast<std::size_t>(entries[k] - notes.data())].text);
  }
  out.push_back(']');
  return out;
}

core::Result<std::vector<NoteMetadata>> load_metadata(const config::AppPaths& paths) {
  auto shared = load_metadata_shared(paths);
  if (!shared) return std::unexpected(shared.error());
  return **shared;
}

core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> load_metadata_shared(const config::AppPaths& paths) {
  return load_metadata_alongside(paths, {});
}

namespace {

core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> load_metadata_alongside(
    const config::AppPaths& paths, const std::function<void()>& alongside) {
  auto lock = lock_notes_store(paths);
  // A missing index is rebuilt and saved: never into a folder moved away.
  if (config::data_dir_moved_away(paths.data_dir)) return std::unexpected(config::data_dir_moved_error());
  const auto names = names_of(paths);
  const fs::path& meta = names->meta;
  const std::optional<FileIdentity> identity = identity_of(meta);
  if (identity) {
    if (auto cached = cached_index(*names); cached && cached->identity == *identity) return lease_of(*cached);
  }
  auto loaded = read_metadata_file(paths, alongside);
  if (!loaded) return std::unexpected(loaded.error());
  // A rebuilt index was saved (and remembered) with its own identity.
  if (identity && identity == identity_of(meta)) {
    auto fresh = std::make_shared<CachedIndex>();
    fresh->identity = *identity;
    fresh->notes = std::make_shared<std::vector<NoteMetadata>>(std::move(loaded->notes));
    keep_compact_texts(*fresh, *loaded);
    remember_index(*names, fresh);
    return lease_of(*fresh);
  }
  return std::make_shared<const std::vector<NoteMetadata>>(std::move(loaded->notes));
}

// Runs `work` on a thread of its own (on this one when none can be started)
// until the object ends.
class Alongside {
 public:
  explicit Alongside(const std::function<void()>& work) {
    if (!work) return;
    try {
      pending_ = std::async(std::launch::async, work);
    } catch (const std::system_error&) {
      work();
    }
  }
  Alongside(const Alongside&) = delete;
  Alongside& operator=(const Alongside&) = delete;
  ~Alongside() {
    if (pending_.valid()) pending_.wait();
  }

 private:
  std::future<void> pending_;
};

// The index file's entries, with the compact texts the quick reader took
// from it (none when the general reader read it); `alongside` runs while
// they are read and parsed.
core::Result<QuickIndex> read_metadata_file(const config::AppPaths& paths, const std::function<void()>& alongside) {
  auto lock = lock_notes_store(paths);
  if (auto s = create_dirs(paths.data_dir); !s) return std::unexpected(s.error());
  const auto names = names_of(paths);
  const fs::path& meta = names->meta;
  auto rebuild_and_save = [&]() -> core::Result<QuickIndex> {
    auto rebuilt = rebuild_metadata_from_files(paths.data_dir);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    if (auto s = save_metadata(paths, *rebuilt); !s) return std::unexpected(s.error());
    return QuickIndex{std::move(*rebuilt), {}};
  };
  if (!path_is_reportable(meta)) return rebuild_and_save();
  {
    const Alongside side(alongside);
    auto text = core::read_regular_file(meta);
    if (!text) return std::unexpected(text.error());
    // What the quick reader takes is well-formed UTF-8: the bytes are looked at once.
    if (auto quick = read_index_quickly(*text)) return std::move(*quick);
    if (!core::is_valid_utf8(*text)) return std::unexpected(not_utf8_error());
    if (auto tree = json::parse(*text)) {
      if (auto parsed = services::read_metadata_file(*tree)) return QuickIndex{std::move(parsed->notes), {}};
    }
  }
  if (auto kept = keep_corrupt_metadata(meta); !kept) return std::unexpected(kept.error());
  return rebuild_and_save();
}

// The index text of `count` entries whose texts `piece(i)` gives, and where
// each entry starts in it.
template <class Piece>
std::pair<std::string, std::vector<std::size_t>> index_text(std::size_t count, const Piece& piece) {
  if (count == 0) return {std::string(kEmptyIndex), {}};
  std::size_t total = kIndexHead.size() + kIndexTail.size() + count * kNextEntry.size();
  for (std::size_t i = 0; i < count; ++i) total += piece(i).size();
  std::string text;
  text.reserve(total);
  text.append(kIndexHead);
  std::vector<std::size_t> starts;
  starts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    text.append(i == 0 ? kFirstEntry : kNextEntry);
    starts.push_back(text.size());
    text.append(piece(i));
  }
  text.append(kIndexTail);
  return {std::move(text), std::move(starts)};
}

// Writes `text` as the index; remembers `after` with the new file's identity
// when that can be read, else nothing.
core::Status write_index(const StoreNames& names, std::string_view text, std::shared_ptr<CachedIndex> after,
                         const std::function<core::Status()>& before_rename) {
  const fs::path& meta = names.meta;
  remember_index(names, nullptr);
  if (auto s = core::write_file_atomic(meta, text, core::system_file_ops(), before_rename); !s) return s;
  if (auto identity = identity_of(meta)) {
    after->identity = *identity;
    remember_index(names, std::move(after));
  }
  return {};
}

// A change of a few entries applied to the kept index itself: the file's text
// edited where the entries stand, no copy of the list. None when this path
// does not apply (the list is leased, has no text yet, or the change is
// large); nothing is changed then.
constexpr std::size_t kInPlaceLimit = 8;

std::optional<core::Status> save_change_in_place(const StoreNames& names, const std::shared_ptr<CachedIndex>& kept,
                                                 IndexChange& change,
                                                 const std::function<core::Status()>& before_rename) {
  const fs::path& meta = names.meta;
  if (!kept->has_text() || change.replaced.size() + change.appended.size() > kInPlaceLimit) return std::nullopt;
  if (kept->readers->load(std::memory_order_acquire) != 0) return std::nullopt;
  // No lease is held and none can be taken without the store's lock: this
  // thread alone sees the kept index until it is remembered again.
  std::vector<NoteMetadata>& notes = *kept->notes;
  // In the order of their positions (the later of two for one position last).
  std::stable_sort(change.replaced.begin(), change.replaced.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string& text = kept->text;
  std::vector<std::size_t>& starts = kept->starts;
  for (const auto& [at, entry] : change.replaced) {
    const std::string fresh = entry_text(entry);
    const std::string_view old = kept->entry_at(at);
    const std::ptrdiff_t grown = static_cast<std::ptrdiff_t>(fresh.size()) - static_cast<std::ptrdiff_t>(old.size());
    text.replace(starts[at], old.size(), fresh);
    for (std::size_t i = at + 1; i < starts.size(); ++i) starts[i] = static_cast<std::size_t>(starts[i] + grown);
  }
  text.resize(text.size() - kIndexTail.size());
  for (const NoteMetadata& entry : change.appended) {
    text.append(kNextEntry);
    starts.push_back(text.size());
    text.append(entry_text(entry));
  }
  text.append(kIndexTail);

  remember_index(names, nullptr);
  if (auto s = core::write_file_atomic(meta, text, core::system_file_ops(), before_rename); !s) return s;
  const std::optional<FileIdentity> identity = identity_of(meta);
  if (!identity) return core::Status{};
  {
    std::lock_guard guard(kept->lazy_mutex);
    const bool compact_known = kept->compact.size() == notes.size();
    for (auto& [at, entry] : change.replaced) {
      if (entry.id != notes[at].id) kept->ids_known = false;
      if (compact_known) kept->compact[at] = own_compact_text(compact_entry_text(entry));
      notes[at] = std::move(entry);
    }
    for (NoteMetadata& entry : change.appended) {
      if (compact_known) kept->compact.push_back(own_compact_text(compact_entry_text(entry)));
      if (kept->ids_known) kept->first_of_id.try_emplace(entry.id, notes.size());
      notes.push_back(std::move(entry));
    }
  }
  kept->identity = *identity;
  remember_index(names, kept);
  return core::Status{};
}

}  // namespace

core::Status save_metadata(const config::AppPaths& paths, const std::vector<NoteMetadata>& notes) {
  return save_metadata(paths, std::vector<NoteMetadata>(notes));
}

namespace {

core::Status save_whole_index(const config::AppPaths& paths, std::vector<NoteMetadata>&& notes,
                              const std::function<core::Status()>& before_rename) {
  auto lock = lock_notes_store(paths);
  if (auto s = create_dirs(paths.data_dir); !s) return s;
  const auto names = names_of(paths);
  // Entries equal to the remembered ones keep their text: only what changed
  // is serialised again. The file is what the pretty writer makes of the list.
  const std::shared_ptr<const CachedIndex> before = cached_index(*names);
  auto after = std::make_shared<CachedIndex>();
  std::unordered_map<std::string_view, std::size_t> earlier;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  // The position of an equal entry in the remembered index, or kNone.
  auto equal_before = [&](std::size_t i) -> std::size_t {
    if (!before) return kNone;
    const std::vector<NoteMetadata>& old = *before->notes;
    if (i < old.size() && old[i].id == notes[i].id) return old[i] == notes[i] ? i : kNone;
    if (earlier.empty()) {
      for (std::size_t j = old.size(); j-- > 0;) earlier[old[j].id] = j;
    }
    auto it = earlier.find(notes[i].id);
    return it != earlier.end() && old[it->second] == notes[i] ? it->second : kNone;
  };
  std::vector<CompactText> compact_before;
  if (before) {
    std::lock_guard guard(before->lazy_mutex);
    compact_before = before->compact;
  }
  const bool text_before = before && before->has_text();
  if (!compact_before.empty()) after->compact.reserve(notes.size());
  // Per entry: its position in the remembered index, or its fresh text.
  std::vector<std::size_t> same(notes.size(), kNone);
  std::vector<std::string> fresh;
  std::vector<std::size_t> fresh_at(notes.size(), kNone);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::size_t j = text_before || !compact_before.empty() ? equal_before(i) : kNone;
    if (j != kNone && text_before) {
      same[i] = j;
    } else {
      fresh_at[i] = fresh.size();
      fresh.push_back(entry_text(notes[i]));
    }
    if (!compact_before.empty()) {
      after->compact.push_back(j != kNone ? compact_before[j] : own_compact_text(compact_entry_text(notes[i])));
    }
  }
  auto [text, starts] = index_text(notes.size(), [&](std::size_t i) -> std::string_view {
    return same[i] != kNone ? before->entry_at(same[i]) : std::string_view(fresh[fresh_at[i]]);
  });
  after->notes = std::make_shared<std::vector<NoteMetadata>>(std::move(notes));
  after->starts = std::move(starts);
  after->text = std::move(text);
  const std::string_view written = after->text;
  return write_index(*names, written, std::move(after), before_rename);
}

}  // namespace

core::Status save_metadata(const config::AppPaths& paths, std::vector<NoteMetadata>&& notes) {
  return save_whole_index(paths, std::move(notes), {});
}

core::Status save_metadata(const config::AppPaths& paths, std::vector<NoteMetadata>&& notes,
                           const std::function<core::Status()>& before_rename) {
  return save_whole_index(paths, std::move(notes), before_rename);
}

core::Status save_metadata_change(const config::AppPaths& paths, std::shared_ptr<const std::vector<NoteMetadata>> base,
                                  IndexChange change, const std::function<core::Status()>& before_rename) {
  auto lock = lock_notes_store(paths);
  if (auto s = create_dirs(paths.data_dir); !s) return s;
  const auto names = names_of(paths);
  // Holds the list without counting as a lease.
  std::shared_ptr<const std::vector<NoteMetadata>> owner;
  if (auto kept = cached_index(*names); kept && kept->notes.get() == base.get()) {
    owner = kept->notes;
    base.reset();
    if (auto done = save_change_in_place(*names, kept, change, before_rename)) return *done;
  } else {
    owner = std::move(base);
  }
  std::vector<NoteMetadata> whole = *owner;
  owner.reset();
  for (auto& [at, entry] : change.replaced) whole[at] = std::move(entry);
  for (NoteMetadata& entry : change.appended) whole.push_back(std::move(entry));
  return save_whole_index(paths, std::move(whole), before_rename);
}

core::Status scan_category_dir(const fs::path& folder, std::string_view category, std::vector<NoteMetadata>& out) {
  std::unordered_set<std::string> used;
  for (const NoteMetadata& m : out) used.insert(m.id);

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(io_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_error(ec));
    const fs::directory_entry& entry = *it;
    const fs::path& p = entry.path();
    const std::string name = name_text(p.filename());
    if (!has_md_extension(p) || !name.ends_with(".md")) continue;

    const std::string stem = name.substr(0, name.size() - 3);
    const std::size_t underscore = stem.find('_');
    std::string id = stem.substr(0, underscore);
    // An id too long to leave room for ".md" within a note file name would
    // give a note no save could write.
    if (!is_plain_note_id(id) || used.contains(id) || id.size() + 3 > kNoteFileNameMaxBytes) {
      id = core::new_uuid_v4();
    }
    used.insert(id);

    std::string content;
    if (auto text = read_note_text(p)) content = std::move(*text);

    std::string title;
    if (auto heading = heading_title(content)) {
      title = std::move(*heading);
    } else if (underscore != std::string::npos) {
      title = stem.substr(underscore + 1);
      for (char& c : title) {
        if (c == '_') c = ' ';
      }
    }
    const std::string format = looks_like_html(content) ? "html" : "markdown";
    const core::Timestamp modified = modified_time(entry);

    NoteMetadata m;
    m.id = std::move(id);
    m.title = std::move(title);
    m.file_name = name;
    m.category = std::string(category);
    m.created_at = modified;
    m.updated_at = modified;
    m.word_count = count_note_words(content);
    m.preview = make_note_preview(content, format);
    m.format = format;
    out.push_back(std::move(m));
  }
  return {};
}

core::Result<std::vector<NoteMetadata>> rebuild_metadata_from_files(const fs::path& data_dir) {
  const fs::path root = data_dir / "notes";
  if (auto s = create_dirs(root); !s) return std::unexpected(s.error());
  std::vector<NoteMetadata> list;
  if (auto s = scan_category_dir(root, "", list); !s) return std::unexpected(s.error());

  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return std::unexpected(io_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_error(ec));
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec)) continue;
    const std::string category = name_text(it->path().filename());
    if (auto s = scan_category_dir(it->path(), category, list); !s) return std::unexpected(s.error());
  }
  return list;
}

bool notes_dir_has_files(const fs::path& data_dir) {
  std::set<fs::path> visited;
  return walk_for_md(data_dir / "notes", visited);
}

}  // namespace zv::services
