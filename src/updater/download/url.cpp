/*
 * Parses download addresses with libcurl's URL API, holds them against a list of hosts, and
 * fetches them with a client that hands on the body block by block. Parsing keeps the text and the
 * split parts together in a DownloadUrl, and the host checks work on those parts in lower case.
 * The client performs a single request and reports the head and the body through callbacks, which
 * can end the transfer. follow_redirects drives it hop by hop and puts each redirect target
 * through validate_download_url before asking for it. The address it starts from is not checked
 * there, so a caller has to validate that one first.
 */
#include "updater/download/url.h"

#include <curl/curl.h>

#include <fmt/format.h>

#include "core/text/ascii.h"

namespace zv::updater::download {

namespace {

// True for a real subdomain only, not for the domain itself. The size test comes first and keeps
// the index of the dot in range. With domain "example.com" (11), "a.example.com" (13) has its dot
// at index 1 and passes, while "notexample.com" (14) has 't' at index 2 and fails. The comparison
// is case-sensitive, so callers lower both sides.
bool is_below(std::string_view host, std::string_view domain) {
  return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

struct UrlHandle {
  CURLU* h = curl_url();
  UrlHandle() = default;
  explicit UrlHandle(CURLU* handle) : h(handle) {}
  ~UrlHandle() {
    if (h != nullptr) curl_url_cleanup(h);
  }
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;

  // A part that is absent and a part that cannot be read both come back as an empty string, which
  // is why callers test host().empty(). The text is copied before curl_free because libcurl
  // allocated it.
  std::string part(CURLUPart which) const {
    char* out = nullptr;
    if (curl_url_get(h, which, &out, 0) != CURLUE_OK || out == nullptr) return {};
    std::string text(out);
    curl_free(out);
    return text;
  }
};

// Schemes libcurl does not support still parse, so validate_download_url can answer them with its
// own HTTPS message. Dot segments in a path stay as written instead of being folded.
constexpr unsigned int kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;

}  // namespace

DownloadHostPolicy default_download_host_policy() {
  return DownloadHostPolicy{ZV_UPDATE_GITHUB_SITE_HOST, ZV_UPDATE_GITHUB_ASSET_HOST, ZV_UPDATE_GITHUB_ASSET_HOST_2,
                            ZV_UPDATE_MIRROR_DOMAIN, ZV_UPDATE_MIRROR_DOWNLOAD_HOST};
}

// The stored text is the address as libcurl writes it back, which may differ from the input. The
// copy is needed because a string_view need not end in a null byte.
std::expected<DownloadUrl, std::string> DownloadUrl::parse(std::string_view text) {
  UrlHandle u;
  if (u.h == nullptr) return std::unexpected(std::string("out of memory"));
  const std::string copy(text);
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, copy.c_str(), kParseFlags); rc != CURLUE_OK) {
    return std::unexpected(std::string(curl_url_strerror(rc)));
  }
  DownloadUrl url;
  url.text_ = u.part(CURLUPART_URL);
  url.scheme_ = u.part(CURLUPART_SCHEME);
  url.host_ = u.part(CURLUPART_HOST);
  url.path_ = u.part(CURLUPART_PATH);
  return url;
}

std::expected<DownloadUrl, std::string> DownloadUrl::resolve(std::string_view reference) const {
  UrlHandle u;
  if (u.h == nullptr) return std::unexpected(std::string("out of memory"));
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, text_.c_str(), kParseFlags); rc != CURLUE_OK) {
    return std::unexpected(std::string(curl_url_strerror(rc)));
  }
  if (reference.empty()) {
    curl_url_set(u.h, CURLUPART_FRAGMENT, nullptr, 0);
  } else {
    const std::string copy(reference);
    if (auto rc = curl_url_set(u.h, CURLUPART_URL, copy.c_str(), kParseFlags); rc != CURLUE_OK) {
      return std::unexpected(std::string(curl_url_strerror(rc)));
    }
  }
  return parse(u.part(CURLUPART_URL));
}

// Built from three parts only, so the query, fragment, user info and port never reach an error
// detail.
std::string redact_download_url(const DownloadUrl& url) { return url.scheme() + "://" + url.host() + url.path(); }

std::string redact_download_url_text(std::string_view text) {
  if (auto url = DownloadUrl::parse(text)) return redact_download_url(*url);
  // Without a '?' find returns npos and substr keeps the whole text.
  return std::string(text.substr(0, text.find('?')));
}

bool is_mirror_chyan_host(std::string_view host, const DownloadHostPolicy& policy) {
  if (host.empty()) return false;
  const std::string h = core::ascii_lower(host);
  const std::string domain = core::ascii_lower(policy.mirror_domain);
  return h == domain || is_below(h, domain);
}

// Tells whether an address belongs to a source; the scheme is not looked at. Subdomains of the
// GitHub site host count here, whereas validate_download_url takes that host only as an exact
// match.
bool download_url_matches_source(std::string_view text, UpdateSource source, const DownloadHostPolicy& policy) {
  auto url = DownloadUrl::parse(text);
  if (!url || url->host().empty()) return false;
  if (source == UpdateSource::mirror_chyan) return is_mirror_chyan_host(url->host(), policy);
  const std::string h = core::ascii_lower(url->host());
  const std::string site = core::ascii_lower(policy.github_site_host);
  return h == site || is_below(h, site) || h == core::ascii_lower(policy.github_asset_host) ||
         h == core::ascii_lower(policy.github_second_asset_host);
}

core::Result<DownloadUrl> validate_download_url(std::string_view text, const DownloadHostPolicy& policy) {
  auto url = DownloadUrl::parse(text);
  if (!url) {
    // libcurl refuses an absolute address without a host outright.
    if (url.error() == curl_url_strerror(CURLUE_NO_HOST)) {
      return std::unexpected(core::new_app_error("updateDownloadUrlInvalid", "下载地址缺少主机名"));
    }
    return std::unexpected(core::app_error_with_detail(
        core::new_app_error("updateDownloadUrlInvalid", fmt::format("下载地址格式无效：{}", url.error())), "url",
        text.substr(0, text.find('?'))));
  }
  if (url->host().empty())
    return std::unexpected(core::new_app_error("updateDownloadUrlInvalid", "下载地址缺少主机名"));
  if (url->scheme() != "https") {
    return std::unexpected(core::app_error_with_detail(
        core::new_app_error("updateDownloadUrlInvalid", "下载地址必须使用 HTTPS"), "url", redact_download_url(*url)));
  }
  // Four hosts must match exactly; only the mirror domain also admits its subdomains.
  const std::string h = core::ascii_lower(url->host());
  const bool allowed = h == core::ascii_lower(policy.github_site_host) ||
                       h == core::ascii_lower(policy.github_asset_host) ||
                       h == core::ascii_lower(policy.github_second_asset_host) ||
                       h == core::ascii_lower(policy.mirror_download_host) || is_mirror_chyan_host(h, policy);
  if (!allowed) {
    return std::unexpected(
        core::app_error_with_detail(core::new_app_error("updateDownloadUrlNotAllowed", "下载地址不在允许列表中"), "url",
                                    redact_download_url(*url)));
  }
  return std::move(*url);
}

// ---- The client ----

namespace {

// State of one request, shared by the two libcurl callbacks. The function pointers borrow the
// arguments of get, which outlive the blocking curl_easy_perform. The stopped flag tells an end
// asked for by a callback from a real transport failure, since libcurl reports both as errors.
struct Exchange {
  const std::function<bool(const DownloadResponseHead&)>* on_head = nullptr;
  const std::function<BodyVerdict(std::string_view)>* on_block = nullptr;
  DownloadResponseHead head;
  bool head_done = false;
  bool stopped = false;
};

// libcurl calls this once per header line, with the status line first and an empty line last; the
// data has no null terminator. Any return value other than len aborts the transfer.
std::size_t on_header_line(char* data, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // Each status line starts a fresh head, so fields of an interim answer do not leak into the
    // next one. "HTTP/1.1 302 Found" gives status 302.
    x->head = DownloadResponseHead{};
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        status = status * 10 + (line[i] - '0');
      }
      x->head.status = status;
    }
    return len;
  }
  if (line.empty()) {
    if (x->head.status >= 100 && x->head.status < 200) return len;  // an interim answer
    x->head_done = true;
    if (!(*x->on_head)(x->head)) {
      x->stopped = true;
      return 0;  // drop the body
    }
    return len;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  const std::string name = core::ascii_lower(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (name == "location") {
    x->head.location = std::string(value);
  } else if (name == "content-length") {
    std::uint64_t v = 0;
    // Nineteen digits are at most 9999999999999999999, which still fits in 64 bits. Longer or
    // non-numeric values may wrap v, but then ok is false and the length stays unset.
    bool ok = !value.empty() && value.size() <= 19;
    for (char c : value) {
      if (c < '0' || c > '9') ok = false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) x->head.content_length = v;
  }
  return len;
}

std::size_t on_body_block(char* data, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t len = size * n;
  if ((*x->on_block)(std::string_view(data, len)) == BodyVerdict::stop) {
    x->stopped = true;
    // A dedicated error value, because returning 0 for an empty block would equal len and count as
    // success.
    return CURL_WRITEFUNC_ERROR;
  }
  return len;
}

// Owns the easy handle and keeps it between requests. An easy handle must not be used by two
// threads at once, so neither may a client.
class CurlDownloadClient : public DownloadClient {
 public:
  explicit CurlDownloadClient(DownloadClientSettings settings, CURL* curl)
      : settings_(std::move(settings)), curl_(curl) {}
  ~CurlDownloadClient() override { curl_easy_cleanup(curl_); }

  // An HTTP error status is not a failure here; on_head sees it and decides. When a callback ends
  // the transfer, the result is a TransportFailure with stopped set.
  std::expected<void, TransportFailure> get(const std::string& url,
                                            const std::function<bool(const DownloadResponseHead&)>& on_head,
                                            const std::function<BodyVerdict(std::string_view)>& on_block) override {
    CURL* c = curl_;
    // Clears the options of the previous request, including its pointers to a finished stack
    // frame, but keeps live connections for reuse.
    curl_easy_reset(c);
    char errbuf[CURL_ERROR_SIZE] = {0};
    Exchange x;
    x.on_head = &on_head;
    x.on_block = &on_block;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are left to follow_redirects, which must check each target before it is requested.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Only connecting and stalling are limited. No limit is set on the whole transfer, so a large
    // package on a slow line can finish.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    // 120 s without a single byte, waiting for the head or inside the body.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    if (settings_.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body_block);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return {};
    TransportFailure f;
    f.stopped = x.stopped;
    // head_done is set before on_head runs, so this is also true when on_head refused the answer.
    f.during_body = x.head_done;
    f.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    f.text = errbuf[0] != 0 ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return std::unexpected(std::move(f));
  }

 private:
  DownloadClientSettings settings_;
  CURL* curl_;
};

bool usable_location(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace

core::Result<std::unique_ptr<DownloadClient>> build_download_client(const DownloadClientSettings& settings) {
  // Runs once per process, and a failure is remembered: later calls then get the error without
  // another try.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  CURL* curl = initialised ? curl_easy_init() : nullptr;
  if (curl == nullptr) {
    return std::unexpected(
        core::new_app_error("updateDownloadClientUnavailable", "无法创建下载客户端：libcurl is not available"));
  }
  return std::unique_ptr<DownloadClient>(new CurlDownloadClient(settings, curl));
}

core::Status follow_redirects(DownloadClient& client, DownloadUrl url, const DownloadHostPolicy& policy,
                              DownloadReceiver& receiver) {
  // Six requests allow five followed redirects.
  for (int request = 1; request <= 6; ++request) {
    DownloadResponseHead head;
    std::optional<core::AppError> head_error;
    bool success = false;
    auto sent = client.get(
        url.text(),
        [&](const DownloadResponseHead& h) {
          head = h;
          // Refusing the head drops the body, so a redirect or failed status comes back from get
          // as a stopped failure, sorted out below.
          if (h.status < 200 || h.status > 299) return false;
          success = true;
          if (auto taken = receiver.on_success(url, h); !taken) {
            head_error = taken.error();
            return false;
          }
          return true;
        },
        [&](std::string_view block) { return receiver.on_block(block); });
    // Comes before the check of sent, because a head refused by the receiver also makes get fail
    // and its own error says more.
    if (head_error) return std::unexpected(*head_error);
    if (!sent) {
      const TransportFailure& f = sent.error();
      if (f.stopped && receiver.receiver_error) return std::unexpected(*receiver.receiver_error);
      const bool dropped_by_us = f.stopped && !success;  // a redirect or a failed status: body not wanted
      if (!dropped_by_us) {
        // Once a 2xx head has arrived, a timeout is reported as updateDownloadNetwork too;
        // updateDownloadTimeout is kept for requests that got no such answer.
        if (success) {
          return std::unexpected(
              core::new_app_error("updateDownloadNetwork", fmt::format("下载过程中网络中断：{}", f.text)));
        }
        return std::unexpected(core::new_app_error(f.timed_out ? "updateDownloadTimeout" : "updateDownloadNetwork",
                                                   fmt::format("下载请求失败：{}", f.text)));
      }
    }
    if (success) return {};
    if (head.status >= 300 && head.status <= 399) {
      if (!head.location || !usable_location(*head.location)) {
        return std::unexpected(core::new_app_error("updateDownloadRedirectInvalid", "下载地址返回了无效的重定向目标"));
      }
      // Relative targets resolve against the current hop, not the first address.
      auto next = url.resolve(*head.location);
      if (!next) {
        return std::unexpected(
            core::new_app_error("updateDownloadRedirectInvalid", fmt::format("无法解析重定向地址：{}", next.error())));
      }
      auto checked = validate_download_url(next->text(), policy);
      if (!checked) return std::unexpected(checked.error());
      url = std::move(*checked);
      // The sixth answer's target is still resolved and checked, so an invalid or unlisted target
      // is reported as such rather than as a loop.
      if (request == 6) {
        return std::unexpected(core::new_app_error("updateDownloadRedirectLoop", "下载地址重定向次数过多"));
      }
      continue;
    }
    core::AppError e =
        core::new_app_error("updateDownloadHttpStatus", fmt::format("下载请求失败（HTTP {}）", head.status));
    e = core::app_error_with_detail(std::move(e), "statusCode", std::to_string(head.status));
    return std::unexpected(core::app_error_with_detail(std::move(e), "url", redact_download_url(url)));
  }
  return std::unexpected(core::new_app_error("updateDownloadRedirectLoop", "下载地址重定向次数过多"));
}

}  // namespace zv::updater::download
