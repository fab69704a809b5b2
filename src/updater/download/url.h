// Which addresses a release package may be fetched from, and the requests that
// follow redirects by hand so that every hop passes the same rule.
//
// A package address must be an absolute https URL whose host is one of the
// release hosts of DownloadHostPolicy: GitHub's site host and its two asset
// hosts exactly, the mirror service's web host, or the mirror domain and any
// name below it. Host names compare without regard to ASCII case; port, user
// information, path, query and fragment play no part. The redacted form of an
// address (scheme, "://", host, path) is the only form that errors carry.
//
// The policy functions are pure and thread-free. follow_redirects blocks on
// the network; call it from the blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "updater/records.h"

namespace zv::updater::download {

// The release hosts (build settings; tests name their loopback hosts).
struct DownloadHostPolicy {
  std::string github_site_host;
  std::string github_asset_host;
  std::string github_second_asset_host;
  std::string mirror_domain;
  std::string mirror_download_host;
};
DownloadHostPolicy default_download_host_policy();

// A parsed absolute URL (libcurl's URL parser). Copyable.
class DownloadUrl {
 public:
  // The parser's own error text on failure.
  static std::expected<DownloadUrl, std::string> parse(std::string_view text);
  // `reference` resolved against this address (an empty one gives this
  // address without its fragment).
  std::expected<DownloadUrl, std::string> resolve(std::string_view reference) const;

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }  // empty when there is none
  const std::string& path() const { return path_; }

 private:
  std::string text_, scheme_, host_, path_;
};

std::string redact_download_url(const DownloadUrl& url);
// The redacted form of a text, or the text before its first '?' when it does not parse.
std::string redact_download_url_text(std::string_view text);

bool is_mirror_chyan_host(std::string_view host, const DownloadHostPolicy& policy);
// Whether the text's host belongs to the source's family; scheme and allow list not looked at.
bool download_url_matches_source(std::string_view text, UpdateSource source, const DownloadHostPolicy& policy);
// updateDownloadUrlInvalid / updateDownloadUrlNotAllowed, or the parsed address.
core::Result<DownloadUrl> validate_download_url(std::string_view text, const DownloadHostPolicy& policy);

// ---- Requests ----

// The head of a response as the download needs it.
struct DownloadResponseHead {
  long status = 0;
  std::optional<std::string> location;  // raw bytes of the Location header
  std::optional<std::uint64_t> content_length;
};

// What a body receiver may answer for each block: go on, or stop the transfer.
enum class BodyVerdict { more, stop };

// One plain GET through a client that follows no redirects itself: the head is
// handed to `on_head` (true: read the body into `on_block`; false: drop it).
struct TransportFailure {
  bool timed_out = false;
  bool during_body = false;  // the head had arrived
  bool stopped = false;      // a receiver asked to stop
  std::string text;
};
class DownloadClient {
 public:
  virtual ~DownloadClient() = default;
  virtual std::expected<void, TransportFailure> get(
      const std::string& url, const std::function<bool(const DownloadResponseHead&)>& on_head,
      const std::function<BodyVerdict(std::string_view block)>& on_block) = 0;
};

// The download's client over libcurl: 15 s to connect, 120 s without a byte
// while waiting for the head or reading the body, no redirects, no header of
// its own, the system's TLS settings (`ca_file` adds a trust anchor: tests).
struct DownloadClientSettings {
  std::optional<std::string> ca_file;
};
core::Result<std::unique_ptr<DownloadClient>> build_download_client(const DownloadClientSettings& settings);

// Sends GET requests from `url` (already validated by the caller), following
// at most five redirects, each target validated; on a 2xx response `on_success`
// gets the final address and the head and then receives the body blocks.
// Errors: updateDownloadNetwork / updateDownloadTimeout "下载请求失败：{}",
// updateDownloadRedirectInvalid, updateDownloadRedirectLoop,
// updateDownloadHttpStatus (statusCode, url), the policy's errors, and what a
// receiver returns through `receiver_error`.
struct DownloadReceiver {
  std::function<core::Status(const DownloadUrl& final_url, const DownloadResponseHead& head)> on_success;
  std::function<BodyVerdict(std::string_view block)> on_block;
  // Set by a receiver that stopped the transfer; the call's error then.
  std::optional<core::AppError> receiver_error;
};
core::Status follow_redirects(DownloadClient& client, DownloadUrl url, const DownloadHostPolicy& policy,
                              DownloadReceiver& receiver);

}  // namespace zv::updater::download
