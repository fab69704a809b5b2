// What takes part in sync, what this device last synchronised, and what the
// data directory holds now.
//
// Relative paths are the components below the data directory joined with
// "/", compared and ordered byte for byte. The local index lives in
// .zindle-sync/index.json and is replaced whole at the end of a completed run
// (and by a run that failed after downloading, with what it downloaded).
// The scan reuses the recorded id of a file whose identity (size,
// modification time in nanoseconds, inode) is the one recorded, and whose
// recorded time lies more than the timestamps' granularity before the scan
// that recorded it; it hashes every other file. An edit after that scan
// gives the file a later time, so one that keeps the size and lands in the
// same timestamp tick as the recorded one can only have happened before
// that scan read the file, and then its time was within the granularity.
// Runs own these files alone (one run at a time), so nothing here takes a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json/json.h"
#include "services/sync/crypto.h"

namespace zv::sync {

inline constexpr std::string_view kSyncFolder = ".zindle-sync";
// The extension of the sync's own temporary files.
inline constexpr std::string_view kSyncTempExtension = "zindle-sync-tmp";

// The most a file's recorded modification time may lag behind the moment it
// was written (coarse filesystem timestamps: FAT's are 2 s, the kernel's
// clock tick is milliseconds).
inline constexpr std::int64_t kTimestampGranularityNs = 2'000'000'000;

struct IndexEntry {
  std::string id;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  // The file's identity as the scan saw it; 0 when unknown (the next scan reads it).
  std::int64_t mtime_ns = 0;
  std::uint64_t inode = 0;
  bool operator==(const IndexEntry&) const = default;
};

struct ScanEntry {
  std::string path;
  std::string id;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t inode = 0;
  bool operator==(const ScanEntry&) const = default;
};

struct LocalIndex {
  std::uint32_t version = 1;
  std::string device;
  std::map<std::string, IndexEntry> files;
  std::map<std::string, std::string> merge_base;
  std::vector<std::string> orphans_seen;
  // The highest manifest revision this device committed or read, and the salt
  // of the key set it belongs to: an older manifest of the same key set is a
  // replay and is refused.
  std::uint64_t revision = 0;
  std::string kdf_salt;
  // Local files left out for their names, already reported as skipped.
  std::vector<std::string> skipped_names;
  // Which remote the index belongs to (remote_identity of the store's address
  // and the account): a salt recorded for another remote says nothing here.
  std::string remote;
  // The rebuild mark of the last manifest this device took in (see Manifest),
  // and the marks it took in before that one: a manifest that carries one of
  // those is from before a later rebuild.
  std::string rebuilt_seen;
  std::vector<std::string> rebuilt_before;
  // The manifest as the last completed run read or wrote it (its compact
  // JSON, verified when it was read) and the server's tag of that version:
  // while the server still holds it, it is not downloaded again.
  std::string manifest_etag;
  std::string manifest_copy;
  // The tag of the version this device's last commit replaced, while no tag
  // of the manifest since is known: a read that finds it again shows that the
  // server's tags do not follow the content (one tag for every version), and
  // no tag of such a server is kept, so every run reads the manifest whole.
  std::string manifest_etag_replaced;
  // When a run last listed the remote objects (and so looked for orphans).
  std::string objects_listed_at;
  // When the scan that recorded `files` started (nanoseconds since the epoch, 0 unknown).
  std::int64_t scanned_at_ns = 0;
  bool operator==(const LocalIndex&) const = default;
};

// A digest of the remote's address and account, never the account itself.
std::string remote_identity(std::string_view root_url, std::string_view account);

// The scan result, and the syncable paths that exist but could not be read
// (a file, or everything the index holds below a folder that could not be
// listed). Those paths are left alone by the plan and keep their index entry.
struct LocalScan {
  std::int64_t started_ns = 0;  // the clock when the scan began
  std::map<std::string, ScanEntry> files;
  std::set<std::string> unreadable;
  // Folders whose content was not listed (a folder that could not be read, or
  // a link to a folder; "" for the data directory): every path below them,
  // known or not, is left alone.
  std::set<std::string> unlisted;
  // Syncable files whose name no device could take (":" or "\\" in it, or
  // not UTF-8: its text here has U+FFFD in place of the bad bytes), with the
  // reason; left out of `files`.
  std::map<std::string, std::string> skipped;
  // Temporary files of synced writes that a run ended before putting in
  // place (a process killed mid-download): no content, taken away by the run.
  std::vector<std::filesystem::path> leftover_temps;
};

// Whether the path lies below a folder of the scan's `unlisted`.
bool is_below_unlisted(const LocalScan& scan, std::string_view path);

bool is_syncable_path(std::string_view path, bool sync_images);
bool is_mergeable_path(std::string_view path);
bool is_image_path(std::string_view path);
std::string sync_path_label(std::string_view path);

// Whether the file is still what a scan that started at `scan_started_ns`
// saw, by its identity alone (false when it must be read to tell).
bool unchanged_by_identity(const std::filesystem::path& file, const ScanEntry& seen, std::int64_t scan_started_ns);

// The default index when the file is missing or not a valid index.
LocalIndex load_local_index(const std::filesystem::path& data_dir);
core::Status save_local_index(const std::filesystem::path& data_dir, const LocalIndex& index);
json::Result<LocalIndex> parse_local_index(std::string_view text);
void write_json(json::Writer& w, const LocalIndex& index);

// The files below the data directory, against `previous` (the index as the
// last completed run left it); `rewritten` paths are always read. started_ns:
// the clock at the start, nanoseconds since the epoch (a parameter for tests).
// A file the index cannot vouch for takes its id from `earlier` (a scan of
// this run) by the same rule: identity unchanged, and its time more than the
// timestamps' tick before that scan began. `on_new_content` is called for
// each file read whose content the index does not hold (a new or edited file).
LocalScan scan_local_files(const std::filesystem::path& data_dir, bool sync_images, const SyncKeys& keys,
                           const LocalIndex& previous, const std::set<std::string>& rewritten,
                           std::optional<std::int64_t> started_ns = {}, const LocalScan* earlier = nullptr,
                           const std::function<void()>& on_new_content = {});

}  // namespace zv::sync
