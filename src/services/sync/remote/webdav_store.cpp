#include "services/sync/remote/webdav_store.h"

#include <curl/curl.h>
#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/text/percent.h"
#include "core/text/utf8.h"
#include "net/header_text.h"
#include "net/url.h"
#include "services/images/image_store.h"

namespace zv::sync::remote {

namespace {

constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop>\n"
    "<d:resourcetype/><d:getcontentlength/><d:getlastmodified/><d:getetag/>\n"
    "</d:prop></d:propfind>";

core::AppError err(std::string_view code, std::string message) { return core::new_app_error(code, message); }

constexpr std::string_view kLockedText = "云端正由其他设备同步，请稍后再试";

std::string trim_ws(std::string_view s) { return std::string(core::trim_unicode_whitespace(s)); }

std::string strip_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// "Sat, 26 Dec 2026 15:06:00 GMT" (RFC 1123, the form WebDAV servers send).
std::optional<core::Timestamp> parse_http_date(const std::string& text) {
  char month[4] = {0};
  int day = 0, year = 0, h = 0, m = 0, sec = 0;
  if (std::sscanf(text.c_str(), "%*3s, %d %3s %d %d:%d:%d GMT", &day, month, &year, &h, &m, &sec) != 6) {
    return std::nullopt;
  }
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  unsigned mon = 0;
  for (unsigned i = 0; i < 12; ++i) {
    if (kMonths[i] == month) mon = i + 1;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(mon),
                                        std::chrono::day(static_cast<unsigned>(day))};
  if (mon == 0 || !ymd.ok()) return std::nullopt;
  return core::Timestamp(std::chrono::sys_days(ymd)) + std::chrono::hours(h) + std::chrono::minutes(m) +
         std::chrono::seconds(sec);
}

bool is_2xx(long s) { return s >= 200 && s <= 299; }

core::AppError too_large(std::string_view label, std::uint64_t cap) {
  return err("syncResponseInvalid", fmt::format("{}失败：服务器返回的数据超过 {} 字节的上限，已中止", label, cap));
}

// ---- PROPFIND ----

struct PropfindState {
  std::optional<net::ParsedUrl> root;  // the store's root; hrefs are taken only below it
  std::string root_path;               // its decoded path, without trailing slashes
  std::string folder_url;              // the listed folder, the base of a relative href
  std::string folder;                  // as the caller named it
  bool foreign = false;                // the response's href is outside the root
  bool refused = false;                // the response's own status is no success
  std::vector<Entry> entries;
  Entry entry;
  bool in_response = false, in_propstat = false, in_resourcetype = false, collection = false;
  bool valid_props = true;
  std::string current;  // local name of the current element
  std::string text;
  XML_Parser parser = nullptr;
  std::uint64_t fed = 0;        // bytes given to the parser
  std::uint64_t event_end = 0;  // where the last markup or text the parser reported ends
  std::uint64_t kept = 0;       // what the entries hold: each Entry and its path and etag
  std::uint64_t max_kept = 0;
  int depth = 0;  // elements open
  std::optional<core::AppError> failure;
};

std::string local_name(const char* name) {
  std::string_view n(name);
  // expat with namespaces off: "d:href"; take what follows the first colon.
  const auto colon = n.find(':');
  return std::string(colon == std::string_view::npos ? n : n.substr(colon + 1));
}

// The path of an href relative to the root, or none when it names something
// on another origin or outside the root (compared on a segment boundary).
std::optional<std::string> href_below_root(const PropfindState& s, std::string_view href) {
  // The query and fragment are cut before decoding, so that an encoded
  // "#" or "?" in a name stays part of it.
  href = href.substr(0, std::min(href.find_first_of("?#"), href.size()));
  std::string encoded_path;
  if (href.starts_with('/') && !href.starts_with("//")) {
    encoded_path = std::string(href);
  } else {
    // An absolute URL, a network-path or a relative reference: resolved and
    // kept only on the root's own origin.
    std::string absolute;
    if (href.starts_with("//")) {
      absolute = s.root->scheme + ":" + std::string(href);
    } else if (href.find("://") != std::string_view::npos) {
      absolute = std::string(href);
    } else {
      absolute = s.folder_url + std::string(href);
    }
    auto url = net::parse_absolute_url(absolute);
    if (!url || url->scheme != s.root->scheme || url->host != s.root->host || url->port != s.root->port) {
      return std::nullopt;
    }
    encoded_path = url->path;
  }
  std::string decoded = core::utf8_lossy(core::percent_decode(encoded_path));
  if (decoded != s.root_path && !decoded.starts_with(s.root_path + "/")) return std::nullopt;
  decoded.erase(0, s.root_path.size());
  return strip_slashes(decoded);
}

// "HTTP/1.1 2xx ...": a status line whose code is a success; a line without
// a readable code counts as one.
bool is_success_status_line(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return true;
  const std::string_view code = line.substr(space + 1, 3);
  if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  return code[0] == '2';
}

void fail(PropfindState& s, core::AppError error) {
  if (!s.failure) s.failure = std::move(error);
  XML_StopParser(s.parser, XML_FALSE);
}

// Everything the parser reported so far ends here: bytes fed past it are a
// tag, comment or declaration that is still being read.
void note_event(PropfindState& s) {
  s.event_end = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(s.parser)) +
                static_cast<std::uint64_t>(XML_GetCurrentByteCount(s.parser));
}

core::AppError item_too_large() {
  return err("syncResponseInvalid",
             fmt::format("列远端目录失败：目录信息中有一项超过 {} 字节的上限，已中止", kMaxListingItemBytes));
}

core::AppError nested_too_deep() {
  return err("syncResponseInvalid",
             fmt::format("列远端目录失败：目录信息嵌套超过 {} 层的上限，已中止", kMaxListingDepth));
}

void flush_text(PropfindState& s) {
  const std::string t = [&] {
    std::string_view v = s.text;
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!v.empty() && ws(v.front())) v.remove_prefix(1);
    while (!v.empty() && ws(v.back())) v.remove_suffix(1);
    return std::string(v);
  }();
  s.text.clear();
  if (t.empty() || s.current.empty()) return;
  if (s.current == "href") {
    if (s.in_response && s.entry.path.empty() && !s.foreign) {
      auto path = href_below_root(s, t);
      if (path) {
        s.entry.path = std::move(*path);
      } else {
        s.foreign = true;
      }
    }
  } else if (s.current == "status") {
    if (s.in_propstat && t.find(" 200 ") == std::string::npos) s.valid_props = false;
    // A response's own status, outside any propstat, is the member's: one
    // the server reports as missing or refused ("HTTP/1.1 404 Not Found") is
    // no member.
    if (s.in_response && !s.in_propstat && !is_success_status_line(t)) s.refused = true;
  } else if (s.current == "getetag") {
    if (s.in_response && s.valid_props) s.entry.etag = t;
  } else if (s.current == "getlastmodified") {
    if (s.in_response && s.valid_props) s.entry.modified = parse_http_date(t);
  } else if (s.current == "getcontentlength") {
    if (s.in_response && s.valid_props) {
      // A text that is no number, or one past 64 bits, gives no size.
      std::uint64_t v = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      s.entry.size_known = ec == std::errc() && end == t.data() + t.size();
      s.entry.size = s.entry.size_known ? v : 0;
    }
  }
}

void XMLCALL on_start(void* user, const char* name, const char**) {
  auto& s = *static_cast<PropfindState*>(user);
  if (s.failure) return;
  note_event(s);
  if (++s.depth > kMaxListingDepth) return fail(s, nested_too_deep());
  flush_text(s);
  const std::string n = local_name(name);
  s.current = n;
  if (n == "response") {
    s.entry = Entry{};
    s.entry.size_known = false;  // until its getcontentlength is read
    s.foreign = false;
    s.refused = false;
    s.in_response = true;
    s.collection = false;
  } else if (n == "propstat") {
    s.in_propstat = true;
    s.valid_props = true;
  } else if (n == "resourcetype") {
    s.in_resourcetype = true;
  }
}

void XMLCALL on_end(void* user, const char* name) {
  auto& s = *static_cast<PropfindState*>(user);
  if (s.failure) return;
  note_event(s);
  --s.depth;
  flush_text(s);
  const std::string n = local_name(name);
  // expat reports the end of an empty-element tag with no bytes of its own.
  const bool empty_element = XML_GetCurrentByteCount(s.parser) == 0;
  s.current.clear();
  if (n == "response") {
    if (s.in_response && !s.foreign && !s.refused) {
      s.entry.is_dir = s.collection;
      s.kept += sizeof(Entry) + s.entry.path.size() + (s.entry.etag ? s.entry.etag->size() : 0);
      if (s.kept > s.max_kept) {
        fail(s, err("syncResponseInvalid",
                    fmt::format("列远端目录失败：目录中的文件太多，超过 {} 字节的上限，已中止", s.max_kept)));
        return;
      }
      s.entries.push_back(std::move(s.entry));
    }
    s.in_response = false;
    s.collection = false;
  } else if (n == "propstat") {
    s.in_propstat = false;
  } else if (n == "resourcetype") {
    s.in_resourcetype = false;
  } else if (n == "collection" && empty_element && s.in_resourcetype) {
    s.collection = true;
  }
}

void XMLCALL on_text(void* user, const char* data, int len) {
  auto& s = *static_cast<PropfindState*>(user);
  if (s.failure) return;
  note_event(s);
  if (s.text.size() + static_cast<std::size_t>(len) > kMaxListingItemBytes) return fail(s, item_too_large());
  s.text.append(data, static_cast<std::size_t>(len));
}

// Comments, declarations and the like: only their end is noted.
void XMLCALL on_other(void* user, const char*, int) { note_event(*static_cast<PropfindState*>(user)); }

core::AppError parse_failure(const PropfindState& s) {
  if (s.failure) return *s.failure;
  return err("syncResponseInvalid",
             fmt::format("无法解析 WebDAV 返回的目录信息：{} at line {}", XML_ErrorString(XML_GetErrorCode(s.parser)),
                         XML_GetCurrentLineNumber(s.parser)));
}

}  // namespace

core::AppError webdav_error(long status, std::string_view label) {
  struct Row {
    long status;
    std::string_view code, text;
  };
  static constexpr Row kRows[] = {
      {401, "syncUnauthorized",
       "账号或应用密码不正确：坚果云要用「应用密码」（16 位字母数字，在坚果云网页「账户信息→安全选项→添加应用」生成），"
       "登录密码不能用于同步。请核对账号是不是注册邮箱、密码是不是应用密码"},
      {403, "syncForbidden", "服务器拒绝访问，请确认应用密码的权限"},
      {404, "syncHttpError", "远端路径不存在"},
      {409, "syncHttpError", "远端父目录不存在"},
      {429, "syncRateLimited", "请求太频繁，被服务器限流了，请稍后重试"},
      {507, "syncQuotaExceeded", "云端空间或流量已用尽"},
  };
  for (const Row& r : kRows) {
    if (r.status == status) return err(r.code, fmt::format("{}失败：{}", label, r.text));
  }
  return err("syncHttpError", fmt::format("{}失败：HTTP {}", label, status));
}

core::AppError webdav_transport_error(const net::HttpFailure& f) {
  switch (f.kind) {
    case net::HttpFailure::timeout:
      return err("syncTimeout", "网络超时，请检查网络后重试");
    case net::HttpFailure::connect:
      return err("syncNetwork", "连不上 WebDAV 服务器，请检查网络或服务器地址");
    case net::HttpFailure::other:
      break;
  }
  return err("syncNetwork", fmt::format("网络请求失败：{}", f.text));
}

struct PropfindReader::State : PropfindState {};

PropfindReader::PropfindReader(std::string_view root_url, std::string_view folder, std::uint64_t max_kept)
    : s_(std::make_unique<State>()) {
  PropfindState& s = *s_;
  s.max_kept = max_kept;
  s.folder = std::string(folder);
  s.root = net::parse_absolute_url(root_url);
  if (!s.root) {
    s.failure = err("syncServerInvalid", "WebDAV 服务器地址不是合法的 URL");
    return;
  }
  s.root_path = core::utf8_lossy(core::percent_decode(s.root->path));
  while (!s.root_path.empty() && s.root_path.back() == '/') s.root_path.pop_back();
  s.folder_url = s.root->url;
  if (!s.folder_url.ends_with('/')) s.folder_url.push_back('/');
  for (std::string_view rest = folder; !rest.empty();) {
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    if (slash > 0) s.folder_url += core::percent_encode(rest.substr(0, slash)) + "/";
    rest.remove_prefix(std::min(slash + 1, rest.size()));
  }
  s.parser = XML_ParserCreate("UTF-8");
  if (s.parser == nullptr) {
    s.failure = err("syncResponseInvalid", "无法解析 WebDAV 返回的目录信息：no parser");
    return;
  }
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, &on_start, &on_end);
  XML_SetCharacterDataHandler(s.parser, &on_text);
  XML_SetDefaultHandlerExpand(s.parser, &on_other);
}

PropfindReader::~PropfindReader() {
  if (s_->parser != nullptr) XML_ParserFree(s_->parser);
}

bool PropfindReader::feed(std::string_view piece) {
  PropfindState& s = *s_;
  if (s.failure || s.parser == nullptr) return false;
  constexpr std::size_t kStep = std::size_t{1} << 20;  // XML_Parse takes an int length
  do {
    const std::size_t n = std::min(piece.size(), kStep);
    s.fed += n;
    if (XML_Parse(s.parser, piece.data(), static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) {
      if (!s.failure) s.failure = parse_failure(s);
      return false;
    }
    piece.remove_prefix(n);
    if (s.fed - s.event_end > kMaxListingItemBytes) {
      s.failure = item_too_large();
      return false;
    }
  } while (!piece.empty());
  return true;
}

bool PropfindReader::failed() const { return s_->failure.has_value(); }

core::Result<std::vector<Entry>> PropfindReader::finish() {
  PropfindState& s = *s_;
  if (s.failure) return std::unexpected(*s.failure);
  if (XML_Parse(s.parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK) {
    s.failure = parse_failure(s);
    return std::unexpected(*s.failure);
  }
  std::stable_sort(s.entries.begin(), s.entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  const std::string self = strip_slashes(s.folder);
  // A member named "." or ".." anywhere in its path would lead outside the root
  // once joined to a local folder; a server that sends one is not followed.
  auto leaves_root = [](std::string_view path) {
    for (std::size_t i = 0; i <= path.size();) {
      const std::size_t slash = std::min(path.find('/', i), path.size());
      const std::string_view segment = path.substr(i, slash - i);
      if (segment == "." || segment == "..") return true;
      i = slash + 1;
    }
    return false;
  };
  std::erase_if(s.entries, [&](const Entry& e) { return e.path.empty() || e.path == self || leaves_root(e.path); });
  return std::move(s.entries);
}

core::Result<std::vector<Entry>> parse_propfind(std::string_view xml, std::string_view root_url,
                                                std::string_view folder) {
  PropfindReader reader(root_url, folder);
  (void)reader.feed(xml);  // a failure is finish's to report
  return reader.finish();
}

WebDavStore::WebDavStore(std::string root, std::string authorization)
    : root_(std::move(root)),
      authorization_(std::move(authorization)),
      client_(std::chrono::seconds(15), std::chrono::seconds(120), 5),
      transfers_(
          std::chrono::seconds(15), std::chrono::seconds(120), 5,
          [this](ObjectTransfers::Answer answer) {
            auto put = put_answer(answer ? core::Result<net::HttpResponse>(std::move(*answer))
                                         : std::unexpected(webdav_transport_error(answer.error())));
            return put ? core::Status{} : std::unexpected(put.error());
          },
          // Apache checks Basic credentials against a password hash on every request.
          {kWideTransferWindow, kWideTransferBytes},
          // Objects are named by their content: one sent twice is the same file. A
          // small server at its most workers closes connections under way.
          true) {}

core::Result<std::unique_ptr<WebDavStore>> build_webdav_client(std::string_view root_url, std::string_view account,
                                                               std::string_view password) {
  std::string root = trim_ws(root_url);
  if (root.empty()) return std::unexpected(err("syncServerEmpty", "请填写 WebDAV 服务器地址"));
  if (trim_ws(account).empty()) return std::unexpected(err("syncAccountEmpty", "请填写 WebDAV 账号"));
  if (!root.ends_with('/')) root.push_back('/');
  auto parsed = net::parse_absolute_url(root);
  if (!parsed) return std::unexpected(err("syncServerInvalid", "WebDAV 服务器地址不是合法的 URL"));
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return std::unexpected(err("syncServerInvalid", "WebDAV 地址必须以 http:// 或 https:// 开头"));
  }
  const std::string credentials = std::string(account) + ":" + std::string(password);
  const std::string authorization = "Basic " + services::base64_encode(credentials);
  if (!net::is_header_value(authorization))
    return std::unexpected(err("syncAccountInvalid", "WebDAV 账号包含非法字符"));
  auto store =
      std::make_unique<WebDavStore>(parsed->url.ends_with('/') ? parsed->url : parsed->url + "/", authorization);
  if (!store->usable()) return std::unexpected(err("syncClientUnavailable", "无法创建网络客户端：libcurl"));
  return store;
}

core::Result<std::string> WebDavStore::request_url(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return root_;
  std::string joined;
  std::size_t i = 0;
  while (true) {
    const auto slash = path.find('/', i);
    joined +=
        core::percent_encode(path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i));
    if (slash == std::string_view::npos) break;
    joined.push_back('/');
    i = slash + 1;
  }
  auto parsed = net::parse_absolute_url(root_ + joined);
  if (!parsed) return std::unexpected(err("syncPathInvalid", "无法拼接远端路径：" + joined));
  return parsed->url;
}

core::Result<net::HttpRequest> WebDavStore::request(std::string method, std::string_view path,
                                                    std::vector<std::pair<std::string, std::string>> headers,
                                                    std::optional<std::string> body, std::uint64_t max_body) const {
  auto url = request_url(path);
  if (!url) return std::unexpected(url.error());
  headers.emplace_back("Authorization", authorization_);
  // A write sent on to another origin would arrive there without the
  // credentials: only a server that takes anyone's writes could take it, and
  // that is not this folder. It fails before anything is sent there, instead
  // of counting as done. Reads may go elsewhere: what they bring is checked
  // under the keys.
  const bool write = net::changes_server(method);
  net::HttpRequest built{std::move(method), std::move(*url), std::move(headers),
                         std::move(body),   max_body,        kMaxErrorBodyBytes};
  built.redirects_within_origin = write;
  return built;
}

core::Result<net::HttpResponse> WebDavStore::send(std::string method, std::string_view path,
                                                  std::vector<std::pair<std::string, std::string>> headers,
                                                  std::optional<std::string> body, std::uint64_t max_body,
                                                  const net::BodyProgress& progress) {
  auto built = request(std::move(method), path, std::move(headers), std::move(body), max_body);
  if (!built) return std::unexpected(built.error());
  auto response = client_.send(*built, progress);
  if (!response) return std::unexpected(webdav_transport_error(response.error()));
  return std::move(*response);
}

core::Status WebDavStore::check() {
  auto r = send("PROPFIND", "", {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}},
                std::string(kPropfindBody));
  if (!r) return std::unexpected(r.error());
  if (is_2xx(r->status) || r->status == 404 || r->status == 409) return {};
  return std::unexpected(webdav_error(r->status, "连接 WebDAV"));
}

core::Result<std::vector<Entry>> WebDavStore::list(std::string_view folder) {
  auto reader = std::make_shared<PropfindReader>(root_, folder);
  auto built = listing_request(folder, reader);
  if (!built) return std::unexpected(built.error());
  auto answer = client_.send(*built);
  if (!answer) return std::unexpected(webdav_transport_error(answer.error()));
  return listing_of(std::move(*answer), *reader);
}

core::Result<net::HttpRequest> WebDavStore::listing_request(std::string_view folder,
                                                            const std::shared_ptr<PropfindReader>& reader) const {
  auto built = request("PROPFIND", folder, {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}},
                       std::string(kPropfindBody), kMaxErrorBodyBytes);  // a 2xx body goes to the reader
  if (built) built->body_sink = [reader](std::string_view piece) { return reader->feed(piece); };
  return built;
}

core::Result<std::vector<Entry>> WebDavStore::listing_of(core::Result<net::HttpResponse> r,
                                                         PropfindReader& reader) const {
  if (!r) return std::unexpected(r.error());
  if (r->status == 404) return std::vector<Entry>{};
  if (!is_2xx(r->status)) return std::unexpected(webdav_error(r->status, "列远端目录"));
  // A listing the reader refused broke off there: the reader's failure is the reason.
  if (r->body_failed && reader.failed()) return reader.finish();
  if (r->body_failed) {
    return std::unexpected(webdav_transport_error(
        net::HttpFailure{r->body_timed_out ? net::HttpFailure::timeout : net::HttpFailure::other, r->body_error}));
  }
  auto entries = reader.finish();
  if (!entries) return entries;
  // The members' times are the server's clock: told by it, they read as this
  // one's, so that an age is the server's own however far its clock is off.
  if (auto date = r->headers.find("date"); date != r->headers.end()) {
    if (auto server_now = parse_http_date(date->second)) {
      const auto offset = core::now_utc() - *server_now;
      for (Entry& e : *entries) {
        if (e.modified) *e.modified += offset;
      }
    }
  }
  return entries;
}

namespace {
// A GET's answer as a download: none for 404, the body for any other success.
core::Result<std::optional<RemoteFile>> downloaded_file(net::HttpResponse& r, std::uint64_t max_bytes) {
  if (r.status == 404) return std::optional<RemoteFile>{};
  if (!is_2xx(r.status)) return std::unexpected(webdav_error(r.status, "下载远端文件"));
  if (r.body_too_large) return std::unexpected(too_large("下载远端文件", max_bytes));
  if (r.body_failed) return std::unexpected(err("syncNetwork", "读取云端数据失败：" + r.body_error));
  return std::optional<RemoteFile>(RemoteFile{std::move(r.body), net::response_etag_as_sent(r.headers)});
}
}  // namespace

core::Result<std::optional<RemoteFile>> WebDavStore::download_with_progress(std::string_view path,
                                                                            const DownloadProgress& progress,
                                                                            std::uint64_t max_bytes) {
  if (auto asked = transfers_.take_download(path, max_bytes, progress)) {
    if (!*asked) return std::unexpected(webdav_transport_error(asked->error()));
    return downloaded_file(**asked, max_bytes);
  }
  auto r = send("GET", path, {}, std::nullopt, max_bytes, progress);
  if (!r) return std::unexpected(r.error());
  return downloaded_file(*r, max_bytes);
}

namespace {
// A listing sent on a thread of its own, with a client of its own (the
// connection pool is shared); the store reads its answer when taken.
class ListingAhead : public PendingList {
 public:
  using Read = std::function<core::Result<std::vector<Entry>>(core::Result<net::HttpResponse>)>;
  ListingAhead(std::future<std::expected<net::HttpResponse, net::HttpFailure>> answer, Read read)
      : answer_(std::move(answer)), read_(std::move(read)) {}
  // An untaken listing is waited for here (the future of std::async).
  core::Result<std::vector<Entry>> take() override {
    auto answer = answer_.get();
    if (!answer) return read_(std::unexpected(webdav_transport_error(answer.error())));
    return read_(std::move(*answer));
  }

 private:
  std::future<std::expected<net::HttpResponse, net::HttpFailure>> answer_;
  Read read_;
};
}  // namespace

std::unique_ptr<PendingList> WebDavStore::start_list(std::string_view folder) {
  // The reader is fed on the listing's thread and read on the store's once
  // the answer is there; both hold it.
  auto reader = std::make_shared<PropfindReader>(root_, folder);
  auto built = listing_request(folder, reader);
  if (!built) return RemoteStore::start_list(folder);  // list then says why
  try {
    auto answer = std::async(std::launch::async, [request = std::move(*built)] {
      net::HttpClient client(std::chrono::seconds(15), std::chrono::seconds(120), 5);
      return client.send(request);
    });
    return std::make_unique<ListingAhead>(std::move(answer), [this, reader](core::Result<net::HttpResponse> r) {
      return listing_of(std::move(r), *reader);
    });
  } catch (const std::system_error&) {
    return RemoteStore::start_list(folder);  // no thread: listed when taken
  }
}

void WebDavStore::prefetch(std::string_view path, std::uint64_t max_bytes) {
  auto built = request("GET", path, {}, std::nullopt, max_bytes);
  if (!built) return;  // the download itself then says why
  transfers_.prefetch(std::string(path), max_bytes, std::move(*built));
}

core::Result<ConditionalFile> WebDavStore::download_if_changed(std::string_view path, const std::string& etag,
                                                               std::uint64_t max_bytes) {
  auto r = send("GET", path, {{"If-None-Match", etag}}, std::nullopt, max_bytes);
  if (!r) return std::unexpected(r.error());
  if (r->status == 304) return ConditionalFile{true, std::nullopt};
  auto file = downloaded_file(*r, max_bytes);
  if (!file) return std::unexpected(file.error());
  return ConditionalFile{false, std::move(*file)};
}

core::Result<std::optional<std::string>> WebDavStore::put(std::string_view path, const std::string& content,
                                                          std::vector<std::pair<std::string, std::string>> headers) {
  headers.emplace_back("Content-Type", "application/octet-stream");
  if (auto held = lock_tokens_.find(path); held != lock_tokens_.end())
    headers.emplace_back("If", "(" + held->second + ")");
  return put_answer(send("PUT", path, std::move(headers), content));
}

core::Result<std::optional<std::string>> WebDavStore::put_answer(core::Result<net::HttpResponse> r) const {
  if (!r) return std::unexpected(r.error());
  if (r->status == 412) {
    return std::unexpected(
        err("syncRemoteChanged", "云端在本机同步期间被其他设备改过，已放弃本次写入以免覆盖对方数据"));
  }
  if (r->status == 423) return std::unexpected(err("syncRemoteChanged", std::string(kLockedText)));
  if (!is_2xx(r->status)) return std::unexpected(webdav_error(r->status, "上传到云端"));
  return net::response_etag_as_sent(r->headers);
}

core::Status WebDavStore::queue_upload(std::string_view path, std::string content) {
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/octet-stream"}};
  if (auto held = lock_tokens_.find(path); held != lock_tokens_.end())
    headers.emplace_back("If", "(" + held->second + ")");
  auto built = request("PUT", path, std::move(headers), std::move(content), kMaxReplyBytes);
  if (!built) {
    if (auto earlier = finish_uploads(); !earlier) return earlier;
    return std::unexpected(built.error());
  }
  return transfers_.queue_upload(std::move(*built));
}

core::Status WebDavStore::finish_uploads() { return transfers_.finish_uploads(); }

core::Result<std::optional<std::string>> WebDavStore::upload(std::string_view path, std::string content,
                                                             std::optional<std::string> expected_etag) {
  if (!expected_etag) return put(path, content, {});
  if (!expected_etag->starts_with("W/")) return put(path, content, {{"If-Match", *expected_etag}});
  const std::string strong = expected_etag->substr(2);
  // Under this store's own lock nobody else writes the file: a weak tag that
  // still names its content is as good as a strong one, and the write goes
  // under the lock's token alone (a lost lock refuses it).
  if (lock_tokens_.contains(path)) {
    auto head = send("HEAD", path, {}, std::nullopt);
    if (!head) return std::unexpected(head.error());
    auto current = net::response_etag_as_sent(head->headers);
    if (is_2xx(head->status) && current && (current->starts_with("W/") ? current->substr(2) : *current) == strong)
      return put(path, content, {});
  }
  // A weak tag never matches If-Match: ask for its strong form, which an
  // unchanged file carries once it is a second old.
  auto first = put(path, content, {{"If-Match", strong}});
  if (first || first.error().code != "syncRemoteChanged") return first;
  // Refused: a changed file, or an unchanged one still too young for a strong tag.
  auto same = await_strong_tag(path, strong);
  if (!same) return std::unexpected(same.error());
  if (!*same) return first;
  return put(path, content, {{"If-Match", strong}});
}

core::Result<bool> WebDavStore::await_strong_tag(std::string_view path, const std::string& strong) {
  constexpr auto kPoll = std::chrono::milliseconds(50);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (true) {
    auto head = send("HEAD", path, {}, std::nullopt);
    if (!head) return std::unexpected(head.error());
    auto current = net::response_etag_as_sent(head->headers);
    if (!is_2xx(head->status) || !current) return false;
    const bool weak = current->starts_with("W/");
    if ((weak ? current->substr(2) : *current) != strong) return false;
    // A server whose tags stay weak gets the write tried all the same.
    if (!weak || std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(kPoll);
  }
}

core::Result<std::optional<std::string>> WebDavStore::lock(std::string_view path) {
  static constexpr std::string_view kLockInfo =
      R"(<?xml version="1.0" encoding="utf-8"?><D:lockinfo xmlns:D="DAV:"><D:lockscope><D:exclusive/></D:lockscope>)"
      R"(<D:locktype><D:write/></D:locktype><D:owner>zindle-vellix</D:owner></D:lockinfo>)";
  auto r = send("LOCK", path,
                {{"Depth", "0"},
                 {"Timeout", "Second-15"},
                 {"If-Match", "*"},  // never makes an empty file where none is
                 {"Content-Type", "application/xml; charset=utf-8"}},
                std::string(kLockInfo));
  if (!r) return std::unexpected(r.error());
  if (r->status == 423) return std::unexpected(err("syncRemoteChanged", std::string(kLockedText)));
  // No locks here (or no file to lock): the write's condition is all there is.
  if (r->status == 404 || r->status == 405 || r->status == 412 || r->status == 501) return std::optional<std::string>{};
  if (!is_2xx(r->status)) return std::unexpected(webdav_error(r->status, "锁定云端清单"));
  auto token = r->headers.find("lock-token");
  if (token == r->headers.end() || token->second.empty()) return std::optional<std::string>{};
  std::string value = trim_ws(token->second);
  if (!value.starts_with('<')) value = "<" + value + ">";
  lock_tokens_[std::string(path)] = value;
  return std::optional<std::string>(value);
}

void WebDavStore::unlock(std::string_view path, const std::string& token) {
  if (auto held = lock_tokens_.find(path); held != lock_tokens_.end()) lock_tokens_.erase(held);
  (void)send("UNLOCK", path, {{"Lock-Token", token}}, std::nullopt);
}

core::Result<bool> WebDavStore::upload_new(std::string_view path, std::string content) {
  auto r = put(path, content, {{"If-None-Match", "*"}});
  if (r) return true;
  if (r.error().code == "syncRemoteChanged") return false;
  return std::unexpected(r.error());
}

core::Status WebDavStore::remove(std::string_view path) {
  auto r = send("DELETE", path, {}, std::nullopt);
  if (!r) return std::unexpected(r.error());
  if (is_2xx(r->status) || r->status == 404) return {};
  return std::unexpected(webdav_error(r->status, "删除远端文件"));
}

core::Status WebDavStore::create_dir(std::string_view path) {
  auto r = send("MKCOL", path, {}, std::nullopt);
  if (!r) return std::unexpected(r.error());
  if (is_2xx(r->status) || r->status == 405) return {};
  return std::unexpected(webdav_error(r->status, "创建远端目录"));
}

}  // namespace zv::sync::remote
