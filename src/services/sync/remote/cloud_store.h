// The cloud store: RemoteStore over the cloud service's storage API below
// "/api/cloud/", with the login token as a bearer credential. Statuses and
// transport failures become the sync error codes; a reply body that is a JSON
// object with a text member "error" gives the server's own message.
//
// Object downloads asked for ahead and queued object uploads overlap, up to
// kTransferWindow at once, each request the same as one sent by itself. The
// token is never renewed: a refusal of it (401) is the operation's failure
// like any other status, so the transfers under way end and none is retried.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "net/http_client.h"
#include "services/sync/remote/object_transfers.h"
#include "services/sync/remote/remote_store.h"

namespace zv::sync::remote {

// The login token travels only over https, or plain http to this machine.
inline constexpr std::string_view kInsecureCloudAddressText = "云服务地址必须以 https:// 开头（本机地址除外）";

class CloudStore : public RemoteStore {
 public:
  CloudStore(std::string base, std::string authorization);

  core::Status check() override;
  core::Result<std::vector<Entry>> list(std::string_view folder) override;
  core::Result<std::optional<RemoteFile>> download_with_progress(std::string_view path,
                                                                 const DownloadProgress& progress,
                                                                 std::uint64_t max_bytes) override;
  core::Result<std::optional<std::string>> upload(std::string_view path, std::string content,
                                                  std::optional<std::string> expected_etag) override;
  core::Result<bool> upload_new(std::string_view path, std::string content) override;
  void prefetch(std::string_view path, std::uint64_t max_bytes) override;
  core::Status queue_upload(std::string_view path, std::string content) override;
  core::Status finish_uploads() override;
  core::Status remove(std::string_view path) override;
  core::Status create_dir(std::string_view path) override;
  std::string root_url() const override { return base_; }
  core::Status report_image_objects(const std::vector<std::string>& ids) override;
  core::Result<bool> holds_sync_key(std::string_view passphrase) override;

  // base + endpoint + the path's non-empty segments ("." and ".." skipped), percent-encoded.
  std::string store_url(std::string_view endpoint, std::string_view path) const;
  bool usable() const { return client_.usable(); }

 private:
  net::HttpRequest request(std::string method, std::string url,
                           std::vector<std::pair<std::string, std::string>> headers, std::optional<std::string> body,
                           std::uint64_t max_body = kMaxReplyBytes) const;
  core::Result<net::HttpResponse> send(std::string method, std::string url,
                                       std::vector<std::pair<std::string, std::string>> headers,
                                       std::optional<std::string> body, std::string_view label,
                                       std::initializer_list<long> accepted, std::uint64_t max_body = kMaxReplyBytes,
                                       const net::BodyProgress& progress = {});

  std::string base_;
  std::string authorization_;
  net::HttpClient client_;
  ObjectTransfers transfers_;  // the object transfers that overlap
};

core::Result<std::unique_ptr<CloudStore>> build_cloud_client(std::string_view server_url, std::string_view token);

// A status the operation does not accept; `body` is the reply text when not blank.
core::AppError cloud_store_error(long status, std::string_view label, const std::optional<std::string>& body);
core::AppError cloud_transport_error(const net::HttpFailure& failure);

}  // namespace zv::sync::remote
