// The remote table of contents: manifest.enc, an encrypted compact JSON
// record mapping each synchronised path to its object id or to a deletion
// record, and the conditional commit that guards it between devices.
//
// Paths and ids in a manifest are outside input: an entry with a path this
// build cannot take or a malformed id is set aside (and kept as it is), the
// rest used. The commit is conditional on
// the etag of the version read; when another device committed in between,
// the commit rebases this run's own changes on the fresh manifest (three
// attempts), and gives up for a re-plan when the other device changed one of
// the same paths.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json/json.h"
#include "core/time.h"
#include "services/sync/crypto.h"

namespace zv::sync {

namespace remote {
class RemoteStore;
}
struct LocalIndex;

inline constexpr std::string_view kManifestFile = "manifest.enc";

struct ManifestEntry {
  std::string id;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  std::optional<std::string> deleted_at;
  std::optional<std::string> deleted_by;

  bool is_live() const { return !deleted_at.has_value(); }
  bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
  std::uint32_t version = 1;
  std::uint64_t revision = 0;
  std::string device;
  std::string updated_at;
  std::map<std::string, ManifestEntry> files;
  // Entries this build cannot use (a path it cannot take, too long a name,
  // a malformed id): set aside when read, never planned, written back as
  // they were.
  std::map<std::string, ManifestEntry> refused;
  // Set by a device that found manifest.enc gone and built it again from its
  // own files: the manifest then holds no history (no deletion records, no
  // other device's newer versions), so a device that had synced before takes
  // it in once without deleting or replacing its own files. Written only when
  // set ("rebuilt", after "files"); readers that do not know it skip it.
  std::string rebuilt;
};

struct RemoteManifest {
  Manifest manifest;
  std::optional<std::string> etag;
  bool present = false;    // false: no manifest.enc on the server
  bool from_copy = false;  // the server still held the version the index has a copy of
  // For a manifest this device wrote: the tag the server gave the version the
  // write replaced. When a later read finds that tag again, the server's tags
  // do not follow the manifest's content.
  std::optional<std::string> replaced_etag;
};

// A relative path that cannot leave the data directory by its text: not
// empty, no empty, "." or ".." segment, no backslash, no ":", no leading "/",
// no NUL.
bool is_safe_relative_path(std::string_view path);

// A path this build can take as a local file: safe, and no name longer than
// a file system takes (255 bytes).
bool is_usable_path(std::string_view path);

json::Result<Manifest> parse_manifest(std::string_view text);
std::string manifest_json(const Manifest& manifest);
void write_json(json::Writer& w, const Manifest& manifest);

core::Result<RemoteManifest> read_remote_manifest(remote::RemoteStore& store, const SyncKeys& keys);
// The same read, asked conditionally on the etag the index holds (`index`:
// one of this remote and key set, else none): when the server still holds
// that version, the index's copy of it (verified when it was read) is the
// manifest, and nothing is downloaded or decrypted.
core::Result<RemoteManifest> read_remote_manifest_since(remote::RemoteStore& store, const SyncKeys& keys,
                                                        const LocalIndex* index);

// Whether the manifest carries a rebuild mark this device has not taken in
// (neither the last one nor an earlier one).
bool is_new_rebuild(const LocalIndex& index, const Manifest& manifest);

// Refuses a manifest older than the revision this device last committed or
// read under the same key set (the index's revision and kdfSalt), unless it
// carries a rebuild mark this device has not taken in yet.
core::Status check_manifest_revision(const LocalIndex& index, const RemoteManifest& remote, std::string_view kdf_salt);
// The revision under which no manifest of this key set is taken: the index's
// under the same salt, else 0. A commit never writes one at or below it.
std::uint64_t revision_floor(const LocalIndex& index, std::string_view kdf_salt);

// The rules by which a run changes the manifest it read.
void set_live_entry(Manifest& m, const std::string& path, const std::string& id, std::uint64_t size,
                    std::int64_t mtime_ms);
void set_deletion_record(Manifest& m, const std::string& path, core::Timestamp now, std::string_view device);
// Removes deletion records older than 91 days or with an unreadable time.
void prune_deletion_records(std::map<std::string, ManifestEntry>& files, core::Timestamp now);
void set_manifest_header(Manifest& m, core::Timestamp now, std::string_view device);

// How long a commit waits for another device's lock on the manifest: up to
// kManifestLockWaits pauses of kManifestLockPause, then syncRemoteChanged.
// Longer than a lock lives (15 s), so that a lock whose holder never gave it
// back (its answer lost, the device gone) holds nobody up for good.
inline constexpr int kManifestLockWaits = 80;
inline constexpr std::chrono::milliseconds kManifestLockPause{250};

// Writes the manifest conditionally on the etag of the version read (create-
// only when none was there; unconditional when the store gave no etag),
// holding the store's lock on an existing manifest from the first write to
// the last. `own_changes` are the paths
// this run set or deleted; on a refusal (syncRemoteChanged) the manifest is
// read again, and when none of those paths changed there the run's entries
// are applied to it and the write is tried again (three writes in all).
// When the other device changed one of them, the commit ends with
// syncRemoteChanged so that the next run plans afresh. The revision written
// is returned.
// `written`, when given, receives the manifest written, the tag the server
// gave it (none when that is the tag of the version replaced, which then
// tells nothing of the new one) and the tag of the version replaced.
// A manifest read after a refusal with a lower revision than the one it
// follows, or than `floor_revision` (what this device saw before), ends the
// commit with syncManifestStale, unless it carries a rebuild mark of its own
// that `index`, when given, did not take in before.
core::Result<std::uint64_t> commit_manifest(remote::RemoteStore& store, const SyncKeys& keys, const Manifest& manifest,
                                            const RemoteManifest& read, const std::set<std::string>& own_changes,
                                            RemoteManifest* written = nullptr, const LocalIndex* index = nullptr,
                                            std::uint64_t floor_revision = 0);

}  // namespace zv::sync
