// The one interface through which the sync engine reaches a server: opaque
// bytes under "/"-separated paths relative to the store's root, folders,
// deletion and the report of image objects. The WebDAV and cloud stores fill
// it; the engine never sees which one it holds.
//
// A store is used by one thread at a time and blocks that thread until the
// answer is read. Every failure is an AppError whose code and message reach
// the user; no operation retries, and a failed operation leaves the store usable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/time.h"

namespace zv::sync::remote {

// One member of a listed folder.
struct Entry {
  std::string path;  // the text after its last "/" is the member's name
  std::uint64_t size = 0;
  bool is_dir = false;
  std::optional<std::string> etag;
  std::optional<core::Timestamp> modified;  // the server's time of the member, when it gave one
  // False when the server gave no size that reads as one (size is then 0):
  // a WebDAV server may leave getcontentlength out.
  bool size_known = true;
};

// A downloaded file and the version tag the server sent with it.
struct RemoteFile {
  std::string content;
  std::optional<std::string> etag;
};

// A conditional download's answer: `unchanged` when the file still carries
// the tag asked about (nothing was sent), else the file as download gives it.
struct ConditionalFile {
  bool unchanged = false;
  std::optional<RemoteFile> file;
};

// Bytes received so far and the announced total; called after every piece
// that brought at least one byte.
using DownloadProgress = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// The most a server's answer may hold, per kind of request: a download is
// given its own cap (an object its manifest size plus the envelope), and an
// answer past its cap is cut off and fails with syncResponseInvalid, so that
// a server cannot fill the memory. Bodies of refusals are cut off silently.
inline constexpr std::uint64_t kMaxKdfFileBytes = std::uint64_t{64} << 10;
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxListingBytes = std::uint64_t{32} << 20;  // a cloud listing reply
// A WebDAV listing is read as it arrives, so its length has no cap; what is
// kept of it has one: no tag or text in it may pass kMaxListingItemBytes (far
// above any real path or tag), and its members may hold kMaxListingKeptBytes
// (the Entry and its path and etag counted): about 3 million objects, half
// again the 2 million or so entries a manifest can hold under its own cap.
inline constexpr std::uint64_t kMaxListingItemBytes = std::uint64_t{64} << 10;
inline constexpr std::uint64_t kMaxListingKeptBytes = std::uint64_t{512} << 20;
// Nor may its elements nest deeper than this (a multistatus member nests about
// six deep): the XML reader keeps each open element until it closes.
inline constexpr int kMaxListingDepth = 64;
inline constexpr std::uint64_t kMaxReplyBytes = std::uint64_t{64} << 10;  // answers whose body is not used
inline constexpr std::uint64_t kMaxErrorBodyBytes = std::uint64_t{16} << 10;

// The most object transfers a store runs at once.
inline constexpr std::size_t kTransferWindow = 8;
// A store whose server spends more on each request than on its bytes (a
// password hash checked per request) may widen that to
// kWideTransferWindow while the transfers under way may take at most
// kWideTransferBytes: many small objects then overlap more, and big ones
// take no more memory than kTransferWindow of them.
inline constexpr std::size_t kWideTransferWindow = 16;
inline constexpr std::uint64_t kWideTransferBytes = std::uint64_t{16} << 20;

// A folder's listing asked for ahead (RemoteStore::start_list). `take` gives
// exactly what list would have given, its failure included; a listing
// dropped untaken is ended with its failure unseen.
class PendingList {
 public:
  virtual ~PendingList() = default;
  virtual core::Result<std::vector<Entry>> take() = 0;
};

class RemoteStore {
 public:
  virtual ~RemoteStore() = default;

  // The server answers and accepts the credentials.
  virtual core::Status check() = 0;
  // The members of a folder; a missing folder is an empty list. Callers that
  // want files skip entries with is_dir set.
  virtual core::Result<std::vector<Entry>> list(std::string_view folder) = 0;
  core::Result<std::optional<RemoteFile>> download(std::string_view path, std::uint64_t max_bytes) {
    return download_with_progress(path, {}, max_bytes);
  }
  // None when the file does not exist; a body longer than `max_bytes` fails
  // with syncResponseInvalid.
  virtual core::Result<std::optional<RemoteFile>> download_with_progress(std::string_view path,
                                                                         const DownloadProgress& progress,
                                                                         std::uint64_t max_bytes) = 0;
  // The file unless it still carries `etag`. A store without conditional
  // reads downloads it (never `unchanged`).
  virtual core::Result<ConditionalFile> download_if_changed(std::string_view path, const std::string& etag,
                                                            std::uint64_t max_bytes) {
    (void)etag;
    auto file = download(path, max_bytes);
    if (!file) return std::unexpected(file.error());
    return ConditionalFile{false, std::move(*file)};
  }
  // Stores the content, replacing what is there. With an expected etag the
  // write happens only while the file still carries that tag; otherwise it
  // fails with syncRemoteChanged. The result is the new tag, when the server
  // gave one.
  virtual core::Result<std::optional<std::string>> upload(std::string_view path, std::string content,
                                                          std::optional<std::string> expected_etag) = 0;
  // Stores the content only when no file is there: true when it was written,
  // false when a file already existed (nothing is changed then).
  virtual core::Result<bool> upload_new(std::string_view path, std::string content) = 0;
  // Takes an exclusive write lock on an existing file for the short while of
  // a commit. Some servers check a write's condition and write without
  // holding anything between the two (Apache mod_dav does), so two devices
  // can both pass the same condition; a lock lets only one commit at a time.
  // The result is the lock's token, none when the store has no locks (the
  // write then relies on its condition alone), or syncRemoteChanged while
  // another device holds the lock. Writes to a locked path carry the token.
  virtual core::Result<std::optional<std::string>> lock(std::string_view) { return std::nullopt; }
  // Gives the lock back; a failure is left to the lock's time limit.
  virtual void unlock(std::string_view, const std::string&) {}
  // Overlapping transfers of objects (files that never change under their
  // name). A store may run up to kTransferWindow of them at once, on the
  // calling thread, while these calls still give their answers in order; a
  // store without overlap runs each one at its call, as download and upload do.
  //
  // Starts the download of a file ahead of the download_with_progress (with
  // the same cap) that takes it; downloads are taken in the order asked for.
  virtual void prefetch(std::string_view path, std::uint64_t max_bytes) {
    (void)path;
    (void)max_bytes;
  }
  // Stores the content as upload without an expected tag does, but may return
  // before it arrived. A failure of this or an earlier queued upload comes
  // back from a later queue_upload or from finish_uploads: the first in queue
  // order, once the others under way ended.
  virtual core::Status queue_upload(std::string_view path, std::string content) {
    auto sent = upload(path, std::move(content), std::nullopt);
    if (!sent) return std::unexpected(sent.error());
    return {};
  }
  // Waits for every queued upload.
  virtual core::Status finish_uploads() { return {}; }
  // Starts the listing of a folder, to be taken later (or dropped) while the
  // store goes on with other calls; it must not outlive the store. A store
  // without overlap lists the folder when it is taken.
  virtual std::unique_ptr<PendingList> start_list(std::string_view folder);
  // Removes a file; a file already gone counts as success.
  virtual core::Status remove(std::string_view path) = 0;
  // Creates one folder; an existing folder counts as success.
  virtual core::Status create_dir(std::string_view path) = 0;
  // Creates every folder along the path (ensure_remote_dirs).
  core::Status create_dir_all(std::string_view path);
  // The text of the store's base URL.
  virtual std::string root_url() const = 0;
  // Tells the server which objects hold images (the WebDAV store does nothing).
  virtual core::Status report_image_objects(const std::vector<std::string>& ids) = 0;
  // Whether the server keeps this passphrase as the account's sync key (the
  // cloud service holds each account's key in escrow). A store without an
  // escrow has no say, and answers true.
  virtual core::Result<bool> holds_sync_key(std::string_view passphrase) {
    (void)passphrase;
    return true;
  }
};

// create_dir for each growing prefix of the path's non-empty segments; the
// first failure ends it. An empty path (or only "/") makes no call.
core::Status ensure_remote_dirs(RemoteStore& store, std::string_view path);

}  // namespace zv::sync::remote
