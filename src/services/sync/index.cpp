/*
 * Decides which local files take part in a sync, remembers them in a JSON index and compares the
 * disk with that memory. A run's data goes from load_local_index into scan_local_files as
 * `previous`, and save_local_index stores an index for a later run. The scan takes a file's id
 * over from the index or an earlier scan when size, modification time and inode agree and the time
 * is old enough; otherwise it reads and hashes the content. That shortcut rests on the recorded
 * scan start times, so these must date from before the files were looked at.
 */
#include "services/sync/index.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "config/data_dir_move.h"
#include "core/atomic_file.h"
#include "core/digest.h"
#include "core/text/utf8.h"
#include "core/time.h"

namespace zv::sync {

namespace fs = std::filesystem;

namespace {

std::string_view file_name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// ---- index records ----

const json::RecordSpec<IndexEntry>& index_entry_spec() {
  // Built on the first call and shared afterwards. An entry whose mtimeNs or inode is 0 can still
  // be read, but same_file does not match it, so its file is hashed again.
  static const json::RecordSpec<IndexEntry> spec{
      "IndexEntry",
      {
          json::field_of<IndexEntry, std::string>("id", &IndexEntry::id, true, &json::read_string),
          json::field_of<IndexEntry, std::uint64_t>("size", &IndexEntry::size, true, &json::read_u64),
          json::field_of<IndexEntry, std::int64_t>("mtimeMs", &IndexEntry::mtime_ms, true, &json::read_i64),
          json::field_of<IndexEntry, std::int64_t>("mtimeNs", &IndexEntry::mtime_ns, false, &json::read_i64),
          json::field_of<IndexEntry, std::uint64_t>("inode", &IndexEntry::inode, false, &json::read_u64),
      },
      3,
  };
  return spec;
}

// A JSON object read as a map, each member by `read`; a key given twice is refused.
template <class T, class F>
json::Result<std::map<std::string, T>> read_map(const json::Value& v, F&& read) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  std::map<std::string, T> out;
  for (const json::Member& m : v.as_object()) {
    auto r = read(m.value);
    if (!r) return std::unexpected(r.error());
    // emplace leaves the first value in place and reports the clash, so a repeated key becomes an
    // error at its own line and column instead of one value silently winning.
    if (!out.emplace(m.key, std::move(*r)).second) {
      return std::unexpected(json::detail::duplicate_field(m.key_line, m.key_column, m.key));
    }
  }
  return out;
}

// One bad entry fails the whole map, and with it the index: load_local_index then starts from an
// empty one.
json::Result<std::map<std::string, IndexEntry>> read_index_files(const json::Value& v) {
  return read_map<IndexEntry>(v, [](const json::Value& e) { return json::read_record(e, index_entry_spec()); });
}

json::Result<std::map<std::string, std::string>> read_text_map(const json::Value& v) {
  return read_map<std::string>(v, &json::read_string);
}

const json::RecordSpec<LocalIndex>& local_index_spec() {
  static const json::RecordSpec<LocalIndex> spec{
      "LocalIndex",
      {
          json::field_of<LocalIndex, std::uint32_t>("version", &LocalIndex::version, true, &json::read_u32),
          json::field_of<LocalIndex, std::string>("device", &LocalIndex::device, false, &json::read_string),
          json::field_of<LocalIndex, std::map<std::string, IndexEntry>>("files", &LocalIndex::files, false,
                                                                        &read_index_files),
          json::field_of<LocalIndex, std::map<std::string, std::string>>("mergeBase", &LocalIndex::merge_base, false,
                                                                         &read_text_map),
          json::field_of<LocalIndex, std::vector<std::string>>("orphansSeen", &LocalIndex::orphans_seen, false,
                                                               &json::read_string_list),
          json::field_of<LocalIndex, std::uint64_t>("revision", &LocalIndex::revision, false, &json::read_u64),
          json::field_of<LocalIndex, std::string>("kdfSalt", &LocalIndex::kdf_salt, false, &json::read_string),
          json::field_of<LocalIndex, std::vector<std::string>>("skippedNames", &LocalIndex::skipped_names, false,
                                                               &json::read_string_list),
          json::field_of<LocalIndex, std::string>("remote", &LocalIndex::remote, false, &json::read_string),
          json::field_of<LocalIndex, std::string>("rebuiltSeen", &LocalIndex::rebuilt_seen, false, &json::read_string),
          json::field_of<LocalIndex, std::vector<std::string>>("rebuiltBefore", &LocalIndex::rebuilt_before, false,
                                                               &json::read_string_list),
          json::field_of<LocalIndex, std::string>("manifestEtag", &LocalIndex::manifest_etag, false,
                                                  &json::read_string),
          json::field_of<LocalIndex, std::string>("manifestCopy", &LocalIndex::manifest_copy, false,
                                                  &json::read_string),
          json::field_of<LocalIndex, std::string>("manifestEtagReplaced", &LocalIndex::manifest_etag_replaced, false,
                                                  &json::read_string),
          json::field_of<LocalIndex, std::string>("objectsListedAt", &LocalIndex::objects_listed_at, false,
                                                  &json::read_string),
          json::field_of<LocalIndex, std::int64_t>("scannedAtNs", &LocalIndex::scanned_at_ns, false, &json::read_i64),
      },
      1,
  };
  return spec;
}

// The index lies in the folder that the scan does not enter, so it is not itself offered for
// syncing.
fs::path index_path(const fs::path& data_dir) { return data_dir / kSyncFolder / "index.json"; }

// ---- scan ----

std::int64_t now_epoch_ns() {
  // The wall clock, because the result is compared with file modification times; a monotonic clock
  // has another zero point. Five seconds and 7 ns after the epoch give 5000000007.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// What the scan needs of a file (a link is followed): its size, modification
// time and inode. The time in nanoseconds stops at the ends of 64 bits (the
// years 1677 and 2262); the milliseconds hold any time a file can have, 0
// before 1970.
struct FileIdentity {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t inode = 0;
  std::int64_t mtime_ms = 0;
};
std::optional<FileIdentity> identity_of(const fs::path& file) {
  struct stat st {};
  // stat looks without opening, so a pipe cannot block here. A missing file, a dangling link and
  // anything but a regular file all give nothing.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const core::Timestamp mtime =
      core::Timestamp(std::chrono::seconds{st.st_mtim.tv_sec}) + std::chrono::nanoseconds{st.st_mtim.tv_nsec};
  // A file dated 1969 keeps its negative mtime_ns, while its mtime_ms becomes 0; comparisons for
  // change therefore use the nanoseconds.
  return FileIdentity{static_cast<std::uint64_t>(st.st_size), (mtime - core::Timestamp{}).count(),
                      static_cast<std::uint64_t>(st.st_ino), std::max<std::int64_t>(mtime.epoch_milliseconds(), 0)};
}

// Different names that are not UTF-8 may give the same text. name_refusal must therefore be asked
// about the native bytes, where the damage still shows.
std::string component_text(const fs::path& name) { return core::utf8_lossy(name.native()); }

// Why a file name cannot be synchronised, or nothing: other devices refuse a
// ":" or "\\" in a path, and a name that is not UTF-8 has no text to send.
std::optional<std::string> name_refusal(const std::string& native) {
  if (!core::is_valid_utf8(native)) return "文件名不是 UTF-8 编码，已跳过，其他文件照常同步";
  if (native.find(':') != std::string::npos || native.find('\\') != std::string::npos) {
    return "文件名含有其他设备不能使用的字符（: 或 \\），已跳过，其他文件照常同步";
  }
  return std::nullopt;
}

// Whether the file is the one a scan that began at `scan_started_ns` saw,
// by its identity alone.
bool still_as_seen(const ScanEntry& seen, const FileIdentity& now, std::int64_t scan_started_ns) {
  // A file written just before or during the scan could be written again without its timestamp
  // moving, so equal identity proves nothing that close to the start. With a start of 1000 and a
  // granularity of 10, a time of 989 is accepted and 990 is not. Inode 0 counts as unknown.
  return seen.inode != 0 && now.size == seen.size && now.mtime_ns == seen.mtime_ns && now.inode == seen.inode &&
         seen.mtime_ns < scan_started_ns - kTimestampGranularityNs;
}

// The entry of an earlier scan that still vouches for the file, if any.
const ScanEntry* vouched_by(const LocalScan* earlier, const std::string& rel, const FileIdentity& now) {
  // The age limit is measured from the start of the earlier scan, not of the current one. The
  // pointer returned leads into `earlier` and lasts only as long as that scan's entry.
  if (earlier == nullptr) return nullptr;
  auto it = earlier->files.find(rel);
  return it != earlier->files.end() && still_as_seen(it->second, now, earlier->started_ns) ? &it->second : nullptr;
}

// Compares identity alone, with 0 standing for a value that was not recorded. The caller must add
// the test that the modification time is old enough.
bool same_file(const IndexEntry& known, const ScanEntry& now) {
  return known.mtime_ns != 0 && known.inode != 0 && known.size == now.size && known.mtime_ns == now.mtime_ns &&
         known.inode == now.inode;
}

}  // namespace

// Looks at the file afresh. False means only that sameness is not proved: the file may be gone,
// changed, or merely too recent to tell.
bool unchanged_by_identity(const fs::path& file, const ScanEntry& seen, std::int64_t scan_started_ns) {
  const std::optional<FileIdentity> now = identity_of(file);
  return now && still_as_seen(seen, *now, scan_started_ns);
}

bool is_image_path(std::string_view path) { return path.starts_with("images/") || path.starts_with("backgrounds/"); }

bool is_mergeable_path(std::string_view path) {
  return path == "todos.json" || path == "tile-layers.json" || path == "metadata.json" || path == "ui-prefs.json";
}

bool is_below_unlisted(const LocalScan& scan, std::string_view path) {
  if (scan.unlisted.empty()) return false;
  // The empty string stands for the data directory itself; when that could not be listed, every
  // path counts as below it.
  if (scan.unlisted.contains(std::string())) return true;
  // Tries each folder above the path, outermost first: "notes/a/b.md" looks up "notes", then
  // "notes/a". The full path itself is not looked up.
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    if (scan.unlisted.contains(std::string(path.substr(0, slash)))) return true;
  }
  return false;
}

// The exclusions come first, because a backup or temporary file under "notes/" would otherwise be
// accepted by its folder. What no rule names is refused. The leading-dot test sees only the start
// of the whole path, so "notes/.x.md" passes.
bool is_syncable_path(std::string_view path, bool sync_images) {
  if (path.empty() || path.front() == '.') return false;
  if (path.starts_with("notes-backup/")) return false;
  const std::string_view name = file_name_of(path);
  if (ends_with(name, ".bak") || ends_with(name, ".tmp") || ends_with(name, ".part") ||
      name.starts_with("metadata.corrupt-")) {
    return false;
  }
  // Leftovers of an interrupted synced write are never content.
  if (ends_with(name, std::string(".") + std::string(kSyncTempExtension))) return false;
  if (is_image_path(path)) return sync_images;
  if (path.starts_with("notes/")) return true;
  return is_mergeable_path(path);
}

// For a note, drops the extension and all up to the first underscore: "notes/ab_cd_ef.md" becomes
// "cd_ef", and "notes/ab.md" becomes "ab". Other paths keep their full file name.
std::string sync_path_label(std::string_view path) {
  const std::string_view name = file_name_of(path);
  if (path.starts_with("notes/") && name.ends_with(".md")) {
    std::string_view rest = name.substr(0, name.size() - 3);
    const auto underscore = rest.find('_');
    return std::string(underscore == std::string_view::npos ? rest : rest.substr(underscore + 1));
  }
  return std::string(name);
}

json::Result<LocalIndex> parse_local_index(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return json::read_record(*value, local_index_spec());
}

// The counterpart of local_index_spec: the keys must be spelled the same in both, or a value saved
// here is not found again on loading. The maps are written in key order, so equal indexes give
// equal text.
void write_json(json::Writer& w, const LocalIndex& index) {
  w.begin_object();
  w.field("version", index.version);
  w.field("device", index.device);
  w.key("files").begin_object();
  for (const auto& [path, e] : index.files) {
    w.key(path).begin_object();
    w.field("id", e.id);
    w.field("size", e.size);
    w.field("mtimeMs", e.mtime_ms);
    w.field("mtimeNs", e.mtime_ns);
    w.field("inode", e.inode);
    w.end_object();
  }
  w.end_object();
  w.key("mergeBase").begin_object();
  for (const auto& [path, text] : index.merge_base) w.field(path, text);
  w.end_object();
  w.field("orphansSeen", index.orphans_seen);
  w.field("revision", index.revision);
  w.field("kdfSalt", index.kdf_salt);
  w.field("skippedNames", index.skipped_names);
  w.field("remote", index.remote);
  w.field("rebuiltSeen", index.rebuilt_seen);
  w.field("rebuiltBefore", index.rebuilt_before);
  w.field("manifestEtag", index.manifest_etag);
  w.field("manifestCopy", index.manifest_copy);
  w.field("manifestEtagReplaced", index.manifest_etag_replaced);
  w.field("objectsListedAt", index.objects_listed_at);
  w.field("scannedAtNs", index.scanned_at_ns);
  w.end_object();
}

// The line feed keeps the two parts apart: without it, "a" with "bc" and "ab" with "c" would hash
// alike. White space around the account makes no difference. The result is the first 32 of the 64
// hexadecimal digits.
std::string remote_identity(std::string_view root_url, std::string_view account) {
  const std::string text = fmt::format("{}\n{}", root_url, core::trim_unicode_whitespace(account));
  return core::sha256_hex(text).substr(0, 32);
}

LocalIndex load_local_index(const fs::path& data_dir) {
  // A pipe or a device in its place would hold the run (and every later one) for ever.
  auto bytes = core::read_regular_file(index_path(data_dir));
  // An index that is missing, unreadable or malformed is no error: the run gets an empty one,
  // which matches no file, so the scan has to find each id without its help.
  if (!bytes) return LocalIndex{};
  auto index = parse_local_index(*bytes);
  return index ? std::move(*index) : LocalIndex{};
}

core::Status save_local_index(const fs::path& data_dir, const LocalIndex& index) {
  // The lock is taken before the data directory write begins, and both objects live until the
  // return, so creating the folder and replacing the file happen under them.
  auto guard = core::lock_target(index_path(data_dir));
  auto write = config::begin_data_dir_write(data_dir);
  if (!write) return std::unexpected(write.error());
  std::error_code ec;
  fs::create_directories(data_dir / kSyncFolder, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return core::write_json_atomic(index_path(data_dir), index);
}

// Walks the data directory and sorts syncable paths into `files`, `skipped` (a name other devices
// refuse) and `unreadable` (state unknown, which must not pass for deleted). Ids depend on the id
// key, and nothing here compares keys: `previous` and `earlier` must come from the same keys, or
// the ids taken over from them are wrong.
LocalScan scan_local_files(const fs::path& data_dir, bool sync_images, const SyncKeys& keys, const LocalIndex& previous,
                           const std::set<std::string>& rewritten, std::optional<std::int64_t> started_ns,
                           const LocalScan* earlier, const std::function<void()>& on_new_content) {
  LocalScan scan;
  // Fixed before the first file is looked at. A later time would let a file changed during the
  // scan seem old enough to be trusted by its identity next time.
  scan.started_ns = started_ns.value_or(now_epoch_ns());

  // Everything the index holds below a folder that cannot be listed stays as it was.
  auto folder_unreadable = [&](const std::string& rel) {
    scan.unlisted.insert(rel);
    // The slash keeps "notes/a" from matching "notes/ab.md". For the data directory itself the
    // prefix is empty and matches every path in the index.
    const std::string prefix = rel.empty() ? std::string() : rel + "/";
    for (const auto& [path, entry] : previous.files) {
      if (path.starts_with(prefix) && is_syncable_path(path, sync_images)) scan.unreadable.insert(path);
    }
  };

  struct Folder {
    fs::path path;
    std::string rel;
    std::optional<std::string> refusal;  // of a name on the way down
  };
  // Folders wait on this explicit stack, so deep nesting does not use up the call stack.
  std::vector<Folder> stack{{data_dir, std::string(), std::nullopt}};
  while (!stack.empty()) {
    auto [folder, rel_folder, folder_refusal] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      folder_unreadable(rel_folder);
      continue;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      const std::string name = component_text(entry.path().filename());
      const std::string rel = rel_folder.empty() ? name : rel_folder + "/" + name;
      // A refused folder name passes its reason down, since each path below contains that name.
      std::optional<std::string> refusal =
          folder_refusal ? folder_refusal : name_refusal(entry.path().filename().native());
      // Kept apart from `ec`, which must still hold the listing's own error when the loop ends.
      std::error_code type_ec;
      // Describes a link itself and not its target, so a linked folder is not pushed on the stack
      // and a link to a parent cannot make the walk endless.
      const auto status = entry.symlink_status(type_ec);
      if (!type_ec && fs::is_directory(status)) {
        if (name != "notes-backup" && name != kSyncFolder) stack.push_back({entry.path(), rel, std::move(refusal)});
        continue;
      }
      // A link to a folder is not entered: what lies below it is not listed.
      if (!type_ec && fs::is_symlink(status) && entry.is_directory(type_ec) && name != "notes-backup" &&
          name != kSyncFolder) {
        folder_unreadable(rel);
      }
      // Must come before the syncable test, which turns these names away. They are only collected
      // here, not removed.
      if (!type_ec && fs::is_regular_file(status) &&
          ends_with(name, std::string(".") + std::string(kSyncTempExtension))) {
        scan.leftover_temps.push_back(entry.path());
      }
      // Tested before the refusal, so that `skipped` names only files that would otherwise have
      // been synchronised.
      if (!is_syncable_path(rel, sync_images)) continue;
      if (refusal) {
        scan.skipped.emplace(rel, std::move(*refusal));
        continue;
      }
      // Taken before the content is read: if a write lands in between, the old identity stands
      // beside the new id, and a later scan sees a mismatch and hashes again.
      const std::optional<FileIdentity> seen = identity_of(entry.path());
      if (!seen) {
        scan.unreadable.insert(rel);
        continue;
      }
      ScanEntry e{rel, {}, seen->size, seen->mtime_ms, seen->mtime_ns, seen->inode};
      auto known = previous.files.find(rel);
      // A path in `rewritten` is hashed whatever its identity says. With a scanned_at_ns of 0,
      // files dated after 1970 fail the age test, so the index vouches for none of them.
      if (known != previous.files.end() && !rewritten.contains(rel) && same_file(known->second, e) &&
          known->second.mtime_ns < previous.scanned_at_ns - kTimestampGranularityNs) {
        e.id = known->second.id;
      } else if (const ScanEntry* before = rewritten.contains(rel) ? nullptr : vouched_by(earlier, rel, *seen)) {
        e.id = before->id;
      } else {
        // Only a regular file, judged on the file opened: one swapped for a
        // pipe since its look above is unreadable at once.
        auto content = core::read_regular_file(entry.path());
        if (!content) {
          scan.unreadable.insert(rel);
          continue;
        }
        e.id = sync_object_id(keys, *content);
        // Runs at once, on the scanning thread, for each file hashed here whose id the index lacks
        // or holds differently; it may be called many times. An id taken from `earlier` does not
        // trigger it.
        if (on_new_content && (known == previous.files.end() || known->second.id != e.id)) on_new_content();
      }
      scan.files.emplace(rel, std::move(e));
    }
    // A failed increment ends the loop like a normal end, so only this check reveals that the
    // folder was listed in part.
    if (ec) folder_unreadable(rel_folder);
  }
  // What was actually read wins. If listing "notes" breaks off after "notes/a.md", the index's
  // "a.md" and "b.md" are both marked unreadable, and this leaves only "b.md" so.
  for (const auto& [path, entry] : scan.files) scan.unreadable.erase(path);
  return scan;
}

}  // namespace zv::sync
