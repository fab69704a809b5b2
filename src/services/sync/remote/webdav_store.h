// The WebDAV store: RemoteStore over a WebDAV server below one root folder,
// with HTTP Basic authentication (GET, PUT with If-Match or If-None-Match,
// PROPFIND, MKCOL, DELETE). Statuses and transport failures become the sync
// error codes and messages the user sees.
//
// Entity tags are kept exactly as the server sent them (quotes included) and
// sent back unchanged in If-Match. A weak tag (W/"..."; Apache hands those out
// for files younger than a second) cannot match under If-Match's strong
// comparison, so the store sends its strong form and, when that is refused
// while the file still carries the same tag, asks for the tag again (HEAD,
// every 50 ms, at most 2 s) until the server gives it strong, a second after
// the file's last write, and then tries once more under the same condition.
// Under its own lock on the file (the manifest's commit) it need not wait: a
// weak tag that a HEAD finds still current is written under the lock's token.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "net/http_client.h"
#include "services/sync/remote/object_transfers.h"
#include "services/sync/remote/remote_store.h"

namespace zv::sync::remote {

class PropfindReader;

class WebDavStore : public RemoteStore {
 public:
  WebDavStore(std::string root, std::string authorization);

  core::Status check() override;
  core::Result<std::vector<Entry>> list(std::string_view folder) override;
  core::Result<std::optional<RemoteFile>> download_with_progress(std::string_view path,
                                                                 const DownloadProgress& progress,
                                                                 std::uint64_t max_bytes) override;
  core::Result<ConditionalFile> download_if_changed(std::string_view path, const std::string& etag,
                                                    std::uint64_t max_bytes) override;
  core::Result<std::optional<std::string>> upload(std::string_view path, std::string content,
                                                  std::optional<std::string> expected_etag) override;
  core::Result<bool> upload_new(std::string_view path, std::string content) override;
  core::Result<std::optional<std::string>> lock(std::string_view path) override;
  void unlock(std::string_view path, const std::string& token) override;
  void prefetch(std::string_view path, std::uint64_t max_bytes) override;
  core::Status queue_upload(std::string_view path, std::string content) override;
  core::Status finish_uploads() override;
  // The PROPFIND goes out at once, on a thread of its own.
  std::unique_ptr<PendingList> start_list(std::string_view folder) override;
  core::Status remove(std::string_view path) override;
  core::Status create_dir(std::string_view path) override;
  std::string root_url() const override { return root_; }
  bool usable() const { return client_.usable(); }
  core::Status report_image_objects(const std::vector<std::string>&) override { return {}; }

  // The request URL of a remote path (segments percent-encoded, resolved below the root).
  core::Result<std::string> request_url(std::string_view path) const;

 private:
  core::Result<net::HttpResponse> send(std::string method, std::string_view path,
                                       std::vector<std::pair<std::string, std::string>> headers,
                                       std::optional<std::string> body, std::uint64_t max_body = kMaxReplyBytes,
                                       const net::BodyProgress& progress = {});
  core::Result<std::optional<std::string>> put(std::string_view path, const std::string& content,
                                               std::vector<std::pair<std::string, std::string>> condition);
  core::Result<net::HttpRequest> request(std::string method, std::string_view path,
                                         std::vector<std::pair<std::string, std::string>> headers,
                                         std::optional<std::string> body, std::uint64_t max_body) const;
  // The PROPFIND of a folder whose answer goes to the reader as it arrives.
  core::Result<net::HttpRequest> listing_request(std::string_view folder,
                                                 const std::shared_ptr<PropfindReader>& reader) const;
  core::Result<std::vector<Entry>> listing_of(core::Result<net::HttpResponse> answer, PropfindReader& reader) const;
  core::Result<std::optional<std::string>> put_answer(core::Result<net::HttpResponse> answer) const;
  // Whether the file still carries the tag whose strong form is given, once
  // the server gives it strong (false when it changed or went away).
  core::Result<bool> await_strong_tag(std::string_view path, const std::string& strong);

  std::string root_;
  std::string authorization_;
  net::HttpClient client_;
  std::map<std::string, std::string, std::less<>> lock_tokens_;  // path to the token of the lock held
  ObjectTransfers transfers_;                                    // the object transfers that overlap
};

// Builds the store from the remote root URL (server and folder joined), the
// account and the password; the first failing check ends the build.
core::Result<std::unique_ptr<WebDavStore>> build_webdav_client(std::string_view root_url, std::string_view account,
                                                               std::string_view password);

// The members of a PROPFIND multistatus of `folder`, relative to the root,
// sorted, without the folder itself. Only hrefs on the root's own origin and
// below its path (on a segment boundary) count; other responses are dropped.
core::Result<std::vector<Entry>> parse_propfind(std::string_view xml, std::string_view root_url,
                                                std::string_view folder);

// parse_propfind over a body given in pieces as it arrives: what it holds
// grows with the members kept, not with the body: no tag or text may pass
// kMaxListingItemBytes.
class PropfindReader {
 public:
  // `max_kept` bounds what the members hold, as kMaxListingKeptBytes does.
  PropfindReader(std::string_view root_url, std::string_view folder, std::uint64_t max_kept = kMaxListingKeptBytes);
  ~PropfindReader();
  PropfindReader(const PropfindReader&) = delete;
  PropfindReader& operator=(const PropfindReader&) = delete;
  // Reads the next piece; false once the listing failed (finish says why).
  bool feed(std::string_view piece);
  bool failed() const;
  // The members at the end of the body, or the first failure.
  core::Result<std::vector<Entry>> finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// A status outside the accepted ones, as the user sees it.
core::AppError webdav_error(long status, std::string_view label);
core::AppError webdav_transport_error(const net::HttpFailure& failure);

}  // namespace zv::sync::remote
