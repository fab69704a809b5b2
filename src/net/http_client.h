// The blocking HTTP client of the sync stores, over libcurl.
//
// One client per store; every client's connections, DNS answers and TLS
// sessions sit in one process-wide libcurl share, so a run (and the next run)
// reuses open connections. Redirects are followed up to a limit, never from
// https to http, and credentials never travel to another origin (libcurl
// drops Authorization when scheme, host or port change). Header values given
// as sensitive are kept out of libcurl's diagnostic output (it is never
// turned on). A client is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::net {

struct HttpRequest {
  std::string method;  // GET, PUT, POST, PATCH, DELETE, PROPFIND, MKCOL
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent with its Content-Length
  // The most body bytes taken of a 2xx answer and of any other answer; past
  // that the transfer is cut off and body_too_large is set.
  std::uint64_t max_body = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t max_error_body = std::numeric_limits<std::uint64_t>::max();
  // Redirects are followed only while they stay on the request's origin
  // (scheme, host and port): one elsewhere fails the request before anything
  // is sent there. For requests whose body or answer is a secret of the
  // origin's own (another origin would get the body, though not the
  // credentials, and could answer in the origin's place).
  bool redirects_within_origin = false;
  // When set, the body of a 2xx answer goes here piece by piece as it
  // arrives, instead of into HttpResponse::body, and max_body does not apply:
  // the sink bounds what it keeps. A false return ends the transfer
  // (body_failed is set). The bodies of other answers are read as usual.
  std::function<bool(std::string_view)> body_sink;
};

// Whether a request of `method` changes what the server holds: any method but
// GET, HEAD and PROPFIND.
inline bool changes_server(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "PROPFIND";
}

struct HttpResponse {
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case, the last one kept
  std::string body;
  bool body_failed = false;  // the body broke off after the status arrived
  std::string body_error;    // libcurl's text for it
  bool body_timed_out = false;
  bool body_too_large = false;  // cut off at the request's cap (body_failed is set too, the body is empty)
};

// Why a request got no response. A redirect refused for leaving the
// request's origin is `other` with kRedirectElsewhereText.
inline constexpr std::string_view kRedirectElsewhereText = "redirected to another origin";
struct HttpFailure {
  enum Kind { timeout, connect, other } kind = other;
  std::string text;
};

// Called for each piece of the body: bytes so far and the announced length.
using BodyProgress = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

class HttpClient {
 public:
  HttpClient(std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout, long max_redirects);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // False when libcurl could not give a handle; error() then says why.
  bool usable() const;

  // A response of any status, or the failure. The body is read up to the
  // request's cap, and its buffer never trusts Content-Length beyond a few MiB.
  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request, const BodyProgress& progress = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::net
