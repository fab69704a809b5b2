/*
 * Turns an HttpRequest into libcurl options and libcurl's callbacks and result code back into an
 * HttpResponse or HttpFailure. set_up_transfer comes first; while libcurl then runs the handle,
 * on_header and on_body fill the Transfer they get as user data, and on_prerequest may refuse a
 * redirect. finish_transfer comes last and judges the result by what those callbacks recorded.
 * Request and Transfer must stay in place throughout, since libcurl holds pointers into both. All
 * handles draw on one share, guarded by its own mutexes.
 */
#include "net/http_transfer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "core/text/ascii.h"
#include "net/url.h"

namespace zv::net {

namespace {

// The most a download buffer reserves up front, whatever Content-Length says.
constexpr std::size_t kMaxReserve = std::size_t{8} << 20;

struct Share {
  CURLSH* handle = nullptr;
  // One mutex for each kind of shared data, indexed by curl_lock_data, so a thread using the DNS
  // cache does not hold up one using the connections.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

}  // namespace

// The process-wide pool of connections, DNS answers and TLS sessions.
CURLSH* shared_pool() {
  static Share* share = [] {
    // Global set-up must precede other libcurl use; inside this static initialiser it runs once,
    // even with several threads starting together.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* s = new Share();  // lives as long as the process
    s->handle = curl_share_init();
    // Without a share handle the pool is null, and callers leave CURLOPT_SHARE unset: requests
    // still work, but share nothing between handles.
    if (s->handle != nullptr) {
      curl_share_setopt(s->handle, CURLSHOPT_LOCKFUNC, &lock_share);
      curl_share_setopt(s->handle, CURLSHOPT_UNLOCKFUNC, &unlock_share);
      curl_share_setopt(s->handle, CURLSHOPT_USERDATA, s);
      curl_share_setopt(s->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl_share_setopt(s->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(s->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return s;
  }();
  return share->handle;
}

// libcurl reads the header list without copying it, so the list is freed here and not at the end
// of set_up_transfer.
Transfer::~Transfer() { curl_slist_free_all(headers); }

namespace {

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // The data is not null-terminated, so its length comes from size * n.
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new response (after a redirect or 100 Continue)
    // The three characters after the first space are the status: "HTTP/1.1 404 Not Found" gives
    // 404. What the previous response left is cleared, so its headers and length do not mix with
    // the new ones.
    const auto space = line.find(' ');
    t->status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    t->response.headers.clear();
    t->headers_done = false;
    t->announced.reset();
    t->sunk = 0;
    return size * n;
  }
  if (line.empty()) {
    // The blank line ends the headers; from here on finish_transfer counts a broken transfer as an
    // answer with a failed body.
    t->headers_done = true;
    return size * n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  std::string name = core::ascii_lower(line.substr(0, colon));
  if (name == "content-length") {
    std::uint64_t v = 0;
    // A value with a non-digit leaves announced unset, but the header itself is still stored
    // below.
    bool ok = !value.empty();
    for (char c : value) {
      if (c < '0' || c > '9') ok = false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) t->announced = v;
  }
  t->response.headers[name] = std::string(value);
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  const bool success = t->status >= 200 && t->status <= 299;
  if (success && t->request->body_sink) {
    // Returning fewer bytes than were given makes libcurl stop with a write error, which
    // finish_transfer reports as body_failed.
    if (!t->request->body_sink(std::string_view(data, len))) return 0;  // libcurl ends the transfer
    t->sunk += len;
    if (len > 0 && t->progress != nullptr && *t->progress) (*t->progress)(t->sunk, t->announced);
    return len;
  }
  const std::uint64_t cap = success ? t->request->max_body : t->request->max_error_body;
  // An announced length over the cap ends the transfer at the first piece, before anything is
  // stored. Otherwise the running size decides: with a cap of 100 and 90 bytes held, a piece of 20
  // makes 110 and is refused, while one of 10 just fits.
  if ((t->announced && *t->announced > cap) || t->response.body.size() + len > cap) {
    t->response.body_too_large = true;
    return 0;  // libcurl ends the transfer
  }
  if (!t->reserved && t->announced) {
    // A Content-Length of 1 GiB reserves only 8 MiB; beyond that the string grows with the bytes
    // that really arrive.
    t->response.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*t->announced, kMaxReserve)));
    t->reserved = true;
  }
  t->response.body.append(data, len);
  if (len > 0 && t->progress != nullptr && *t->progress) (*t->progress)(t->response.body.size(), t->announced);
  return len;
}

// The origin (scheme, host, port) of a URL; empty when it does not parse.
std::string origin_of(std::string_view url) {
  auto parsed = parse_absolute_url(url);
  return parsed ? parsed->scheme + "://" + parsed->host + ":" + parsed->port : std::string();
}

// Called before each request of the transfer goes out, the first and every
// redirect's: a redirect away from the request's origin ends the transfer.
int on_prerequest(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  char* url = nullptr;
  // If the address about to be requested cannot be read, the request is refused rather than let
  // through.
  if (curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
    t->left_origin = true;
    return CURL_PREREQFUNC_ABORT;
  }
  const std::string here = origin_of(url);
  // The test for empty is needed because two URLs that do not parse would otherwise compare as
  // equal origins.
  if (here.empty() || here != origin_of(t->request->url)) {
    t->left_origin = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

}  // namespace

void set_up_transfer(CURL* c, const HttpRequest& request, const TransferLimits& limits, Transfer& t) {
  // The handle may have served an earlier request; the reset drops that request's options and its
  // pointers to an old Transfer. It drops the share as well, so that is set again.
  curl_easy_reset(c);
  if (CURLSH* pool = shared_pool()) curl_easy_setopt(c, CURLOPT_SHARE, pool);
  t.request = &request;
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.errbuf);
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_s);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.total_s);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
  // Never from https down to http; libcurl also drops Authorization on another origin.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.url.starts_with("https:") ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
  // Keeps a POST a POST after a 301, 302 or 303, where libcurl would otherwise switch to GET.
  curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.redirects_within_origin) {
    t.easy = c;
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &on_prerequest);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  }
  if (request.method == "HEAD") {
    // Tells libcurl to expect no body; merely naming HEAD as a custom method would leave it
    // waiting for one.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // libcurl keeps this pointer and does not copy the body. The explicit size lets the body
    // contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "PUT" || request.method == "POST") {
    // An empty body makes a PUT or POST without one go out with a Content-Length of 0.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  // A name with nothing after the colon removes libcurl's own header, here the one that makes it
  // wait for a 100 Continue before sending a larger body.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  bool has_type = false;
  for (const auto& [name, value] : request.headers) {
    if (core::ascii_lower(name) == "content-type") has_type = true;
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // A body without a named type goes out without libcurl's form type.
  if (request.body && !has_type) headers = curl_slist_append(headers, "Content-Type:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  t.headers = headers;
}

std::expected<HttpResponse, HttpFailure> finish_transfer(CURL* c, CURLcode rc, Transfer& t) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Checked first: the refused redirect has already set a status and headers_done, so the code
  // below would return the 3xx as an ordinary answer.
  if (t.left_origin) return std::unexpected(HttpFailure{HttpFailure::other, std::string(kRedirectElsewhereText)});
  const std::string text = t.errbuf[0] != 0 ? std::string(t.errbuf) : std::string(curl_easy_strerror(rc));
  // A timeout before the headers are complete is a failure of kind timeout; the same timeout after
  // a 200 and its headers is a response with body_failed and body_timed_out set.
  if (rc != CURLE_OK && !(t.headers_done && status > 0)) {
    HttpFailure f;
    f.kind = rc == CURLE_OPERATION_TIMEDOUT                                    ? HttpFailure::timeout
             : rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ? HttpFailure::connect
                                                                               : HttpFailure::other;
    f.text = text;
    return std::unexpected(std::move(f));
  }
  t.response.status = status;
  if (t.response.body_too_large) {
    // Drops the part already read, so a cut-off body cannot be taken for a whole one.
    t.response.body.clear();
    t.response.body.shrink_to_fit();
  }
  if (rc != CURLE_OK) {
    t.response.body_failed = true;
    t.response.body_error = text;
    t.response.body_timed_out = rc == CURLE_OPERATION_TIMEDOUT;
  }
  return std::move(t.response);
}

}  // namespace zv::net
