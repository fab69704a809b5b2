// One libcurl transfer as the HTTP client and the transfer window both run
// it: the options every request gets, the header and body callbacks (status,
// headers, the body up to its cap, progress), and the answer or failure made
// of libcurl's result. Internal to src/net.
#pragma once

#include <curl/curl.h>

#include <optional>

#include "net/http_client.h"

namespace zv::net {

// The process-wide pool of connections, DNS answers and TLS sessions.
CURLSH* shared_pool();

struct TransferLimits {
  long connect_s = 15;
  long total_s = 120;
  long max_redirects = 5;
};

// The state of one transfer while libcurl runs it. Not movable once set up:
// libcurl holds its address.
struct Transfer {
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  HttpResponse response;
  const HttpRequest* request = nullptr;
  long status = 0;  // of the answer whose headers came last
  const BodyProgress* progress = nullptr;
  std::optional<std::uint64_t> announced;
  std::uint64_t sunk = 0;  // body bytes given to the request's sink
  bool headers_done = false;
  bool reserved = false;
  bool left_origin = false;  // a redirect to another origin was refused
  CURL* easy = nullptr;      // the handle, for the prerequest check
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
};

// Resets the handle and sets it up for the request (which must outlive the transfer).
void set_up_transfer(CURL* c, const HttpRequest& request, const TransferLimits& limits, Transfer& t);

// The answer of a finished transfer, or why there is none.
std::expected<HttpResponse, HttpFailure> finish_transfer(CURL* c, CURLcode rc, Transfer& t);

}  // namespace zv::net
