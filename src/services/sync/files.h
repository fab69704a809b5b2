// The single-file steps of a sync run: the atomic write of a synchronised
// file, the fetch of one object, the listing of the objects on the server,
// the move into the sync trash and the keep-both of a conflict.
//
// Relative paths reach the disk only through these functions, which refuse a
// path that is not plain or that would land outside the data directory
// (through a linked folder, for example). All run on the run's thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "services/sync/crypto.h"
#include "services/sync/remote/remote_store.h"
#include "services/sync/status.h"

namespace zv::sync {

// The file a relative path names, when the folders on its way stay inside the
// data directory (the file itself may be a link).
core::Result<std::filesystem::path> synced_path(const std::filesystem::path& data_dir, std::string_view rel);

// The code of a write that a local folder or file of the same name blocks
// (a folder where the file goes, a file where one of its folders goes).
inline constexpr std::string_view kSyncPathBlocked = "syncLocalPathBlocked";

// Writes through "<name without its extension>.zindle-sync-tmp" (that name
// cut at a character to fit in 255 bytes) and a rename; a failed write
// removes the temporary file.
core::Status write_synced_file(const std::filesystem::path& data_dir, std::string_view rel, std::string_view content);

// The temporary file write_synced_file (and StagedFile) would use for the path.
std::filesystem::path synced_temp_path(const std::filesystem::path& data_dir, std::string_view rel);

// A file written as write_synced_file writes it, up to its temporary file,
// whose bytes are then on their way to the disk: put_in_place syncs it and
// renames it over the target. Staging several files before putting the
// first in place lets the disk take their writes together. A failure of
// the staging is told by put_in_place; one not put in place is removed
// when dropped.
class StagedFile {
 public:
  StagedFile(const std::filesystem::path& data_dir, std::string_view rel, std::string_view content);
  // For a target already resolved below the data directory.
  static StagedFile at(const std::filesystem::path& target, std::string_view rel, std::string_view content);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  const std::filesystem::path& temp() const { return temp_; }
  // Waits until the staged bytes are on the disk; put_in_place then only
  // renames. Several files' flushes run at once on separate threads, so that
  // the file system commits them together (each at most once).
  void flush();
  // Once; the result of write_synced_file.
  core::Status put_in_place();

 private:
  StagedFile() = default;
  void stage(const std::filesystem::path& target, std::string_view content);

  std::string rel_;
  // Of a file staged by its relative path: its writes wait for a move of the
  // data directory and are refused once the folder moved away.
  std::filesystem::path data_dir_;
  std::filesystem::path target_, temp_;
  int fd_ = -1;
  std::optional<core::AppError> failed_;  // by the staging
};

// Asks the store to start the download that fetch_sync_object of the same
// id and size takes (a store without overlap does nothing).
void prefetch_sync_object(remote::RemoteStore& store, std::string_view id, std::uint64_t size);

// The decrypted content, or none when the object is absent. `size` is the
// plain size the manifest gives: a longer object is cut off (syncResponseInvalid).
// Content whose object id is not `id` is refused with syncObjectMismatch.
core::Result<std::optional<std::string>> fetch_sync_object(remote::RemoteStore& store, const SyncKeys& keys,
                                                           std::string_view id, std::uint64_t size,
                                                           const ProgressSink& sink, std::string_view rel);

// Ids of the objects in "objects/" (names that are an id followed by ".enc"),
// with the server's time and size of each when it gave them.
struct RemoteObject {
  std::string id;
  std::optional<core::Timestamp> modified;
  std::optional<std::uint64_t> size;  // of the encrypted object
};
core::Result<std::vector<RemoteObject>> list_remote_objects(remote::RemoteStore& store);
// The same listing started ahead, while the run goes on; taken (with the
// same answer and failure) by take_remote_objects, or dropped unseen.
std::unique_ptr<remote::PendingList> start_remote_objects_listing(remote::RemoteStore& store);
core::Result<std::vector<RemoteObject>> take_remote_objects(remote::PendingList& pending);

// Moves the file into .zindle-sync/trash/<stamp>/ (a missing file succeeds).
core::Status backup_local_file(const std::filesystem::path& data_dir, std::string_view rel);

// Keeps both versions: with keep_local the incoming content goes to the
// conflict archive; otherwise the local content goes there and the incoming
// one replaces the file. A local file that cannot be read is kept, and the
// incoming content archived. The conflict is appended to `conflicts`.
core::Status keep_both_versions(const std::filesystem::path& data_dir, const std::string& rel,
                                std::string_view incoming, bool keep_local, std::string_view reason,
                                std::vector<SyncConflict>& conflicts, std::set<std::string>& rewritten);

}  // namespace zv::sync
