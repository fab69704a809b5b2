/*
 * Turns storage operations into HTTP requests below one base address, and their answers into
 * values or coded errors. store_url and request build what is sent; client_ then sends it by
 * itself, or transfers_ runs it beside others. Either way checked sorts the answer by status
 * first, and operations that use the body test its too-large and failed flags afterwards. Address
 * and token are validated in build_cloud_client, before a store exists. A queued upload may report
 * its failure only through a later queue_upload or finish_uploads call.
 */
#include "services/sync/remote/cloud_store.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/json/json.h"
#include "core/text/percent.h"
#include "core/text/utf8.h"
#include "net/header_text.h"
#include "net/url.h"

namespace zv::sync::remote {

namespace {

// What a form value (application/x-www-form-urlencoded) keeps besides letters
// and digits; a space is written "+".
constexpr std::string_view kFormMarks = "-._";

core::AppError err(std::string_view code, std::string message) { return core::new_app_error(code, message); }

bool is_2xx(long s) { return s >= 200 && s <= 299; }

core::AppError too_large(std::string_view label, std::uint64_t cap) {
  return err("syncResponseInvalid", fmt::format("{}失败：服务器返回的数据超过 {} 字节的上限，已中止", label, cap));
}

json::Result<std::optional<std::string>> read_optional_text(const json::Value& v) {
  return json::read_optional<std::string>(v, &json::read_string);
}

// The spec is a function-local static: built on the first call and shared by later ones, so the
// returned reference stays valid.
const json::RecordSpec<Entry>& entry_spec() {
  static const json::RecordSpec<Entry> spec{
      "Entry",
      {
          json::field_of<Entry, std::string>("path", &Entry::path, true, &json::read_string),
          json::field_of<Entry, std::uint64_t>("size", &Entry::size, true, &json::read_u64),
          json::field_of<Entry, bool>("isDir", &Entry::is_dir, true, &json::read_bool),
          json::field_of<Entry, std::optional<std::string>>("etag", &Entry::etag, false, &read_optional_text),
      },
      3,
  };
  return spec;
}

struct ListResponse {
  std::vector<Entry> entries;
};

json::Result<std::vector<Entry>> read_entries(const json::Value& v) { return json::read_list(v, entry_spec()); }

const json::RecordSpec<ListResponse>& list_spec() {
  static const json::RecordSpec<ListResponse> spec{
      "ListResponse",
      {json::field_of<ListResponse, std::vector<Entry>>("entries", &ListResponse::entries, true, &read_entries)},
      1,
  };
  return spec;
}

// The answer when its status is 2xx or one of `accepted`, else the operation's error.
core::Result<net::HttpResponse> checked(std::expected<net::HttpResponse, net::HttpFailure> r, std::string_view label,
                                        std::initializer_list<long> accepted) {
  if (!r) return std::unexpected(cloud_transport_error(r.error()));
  // An accepted status such as 404 comes back as an ordinary answer, so a caller that lists one
  // must look at the status itself where it matters. The body flags are not tested here for these
  // answers.
  if (is_2xx(r->status) || std::find(accepted.begin(), accepted.end(), r->status) != accepted.end()) {
    return std::move(*r);
  }
  std::optional<std::string> text;
  // A reply that broke off or is blank is not passed on as error text; cloud_store_error then uses
  // its own wording for the status.
  if (!r->body_failed && !core::trim_unicode_whitespace(r->body).empty()) text = r->body;
  return std::unexpected(cloud_store_error(r->status, label, text));
}

constexpr std::string_view kDownloadLabel = "下载云端文件";
constexpr std::string_view kUploadLabel = "上传到青禾笔记云";

// A download's answer: none for 404, else the file.
core::Result<std::optional<RemoteFile>> downloaded_file(core::Result<net::HttpResponse> r, std::uint64_t max_bytes) {
  if (!r) return std::unexpected(r.error());
  // Tested before the body flags, so a missing file stays "none" even if the body of the 404 could
  // not be read in full.
  if (r->status == 404) return std::optional<RemoteFile>{};
  // Comes before the body_failed test, so an answer with both flags set is reported as over the
  // cap.
  if (r->body_too_large) return std::unexpected(too_large(kDownloadLabel, max_bytes));
  if (r->body_failed) return std::unexpected(err("syncNetwork", "读取云端数据失败：" + r->body_error));
  // The ETag is kept as the server sent it, so that it can go back unchanged in the If-Match
  // header of upload.
  return std::optional<RemoteFile>(RemoteFile{std::move(r->body), net::response_etag_as_sent(r->headers)});
}

}  // namespace

// The server's own message replaces the whole sentence, label included, but never the code.
// Without one, status 500 gives syncHttpError with the label and "HTTP 500", while 412 gives
// syncRemoteChanged with the text of its row.
core::AppError cloud_store_error(long status, std::string_view label, const std::optional<std::string>& body) {
  std::optional<std::string> server_message;
  if (body) {
    // A reply that is not JSON, such as an HTML error page, simply leaves server_message unset.
    if (auto v = json::parse(*body); v && v->is_object()) {
      if (const json::Value* e = v->find("error"); e && e->is_string()) server_message = e->as_string();
    }
  }
  struct Row {
    long status;
    std::string_view code, text;
  };
  // Callers see the code and not the status, so the codes carry decisions: upload_new recognizes
  // an existing file by the code of the 412 row. 413 and 429 share a code and differ only in their
  // sentence.
  static constexpr Row kRows[] = {
      {401, "syncUnauthorized", "登录已过期，请重新登录青禾云账号"},
      {403, "syncForbidden", "服务器拒绝访问"},
      {404, "syncHttpError", "远端路径不存在"},
      {412, "syncRemoteChanged", "云端在本机同步期间被其他设备改过，已放弃本次写入以免覆盖对方数据"},
      {413, "syncQuotaExceeded", "云空间不足"},
      {429, "syncQuotaExceeded", "本月同步额度已用完"},
  };
  for (const Row& r : kRows) {
    if (r.status == status) return err(r.code, server_message.value_or(fmt::format("{}失败：{}", label, r.text)));
  }
  return err("syncHttpError", server_message.value_or(fmt::format("{}失败：HTTP {}", label, status)));
}

// Timeouts and connection failures get fixed sentences; the transport's own text is shown only for
// the remaining kind.
core::AppError cloud_transport_error(const net::HttpFailure& f) {
  switch (f.kind) {
    case net::HttpFailure::timeout:
      return err("syncTimeout", "网络超时，请检查网络后重试");
    case net::HttpFailure::connect:
      return err("syncNetwork", "连不上青禾笔记云服务器，请检查网络");
    case net::HttpFailure::other:
      break;
  }
  return err("syncNetwork", fmt::format("网络请求失败：{}", f.text));
}

// The base must end with "/", because store_url appends the endpoint to it directly. Both members
// get the same limits, so a transfer in the window has 15 seconds to connect, 120 in total and 5
// redirects, like one sent alone.
CloudStore::CloudStore(std::string base, std::string authorization)
    : base_(std::move(base)),
      authorization_(std::move(authorization)),
      client_(std::chrono::seconds(15), std::chrono::seconds(120), 5),
      transfers_(std::chrono::seconds(15), std::chrono::seconds(120), 5, [](ObjectTransfers::Answer answer) {
        // Judges a queued upload as upload does, with no status accepted besides 2xx. Only success
        // or the error is passed on; the new ETag is dropped.
        auto put = checked(std::move(answer), kUploadLabel, {});
        return put ? core::Status{} : std::unexpected(put.error());
      }) {}

core::Result<std::unique_ptr<CloudStore>> build_cloud_client(std::string_view server_url, std::string_view token) {
  std::string server(core::trim_unicode_whitespace(server_url));
  if (server.empty()) return std::unexpected(err("syncServerEmpty", "请填写服务器地址"));
  const std::string trimmed_token(core::trim_unicode_whitespace(token));
  if (trimmed_token.empty()) return std::unexpected(err("syncTokenMissing", "请先登录青禾云账号"));
  while (!server.empty() && server.back() == '/') server.pop_back();
  // Trailing slashes are gone by now, so "host//" becomes "host/api/cloud/", and an address that
  // already ends in "/api/cloud/" gets its slash back instead of the path twice.
  if (server.size() >= 10 && server.ends_with("/api/cloud")) {
    server += "/";
  } else {
    server += "/api/cloud/";
  }
  auto parsed = net::parse_absolute_url(server);
  if (!parsed) return std::unexpected(err("syncServerInvalid", "服务器地址不是合法的 URL"));
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return std::unexpected(err("syncServerInvalid", "服务器地址必须以 http:// 或 https:// 开头"));
  }
  // Comes after the scheme test, so plain http to another machine gets this error and not the one
  // about the scheme.
  if (!net::is_token_safe_address(*parsed)) {
    return std::unexpected(err("syncServerInsecure", std::string(kInsecureCloudAddressText)));
  }
  const std::string authorization = "Bearer " + trimmed_token;
  // The trim above removed whitespace only at the ends of the token. What is left inside is tested
  // here together with the prefix, before a request can carry it.
  if (!net::is_header_value(authorization))
    return std::unexpected(err("syncTokenInvalid", "登录凭证包含非法字符，请重新登录"));
  auto store = std::make_unique<CloudStore>(parsed->url, authorization);
  // The constructor returns no error, so a client that could not be set up is found by asking
  // here, before any operation runs.
  if (!store->usable()) return std::unexpected(err("syncClientUnavailable", "无法创建网络客户端：libcurl"));
  return store;
}

// Skipping ".." does not resolve it: endpoint "file" with path "a/../b" gives "file/a/b", so a
// path cannot climb above its endpoint. An empty path leaves the endpoint alone, as check and list
// need.
std::string CloudStore::store_url(std::string_view endpoint, std::string_view path) const {
  std::string url = base_ + std::string(endpoint);
  std::size_t i = 0;
  // When i equals the size, the segment is empty and adds nothing, so a trailing "/" in the path
  // leaves none in the URL.
  while (i <= path.size()) {
    const auto slash = path.find('/', i);
    const std::string_view segment =
        path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    // Segments are encoded one at a time so that the slashes between them stay separators.
    if (!segment.empty() && segment != "." && segment != "..") url += "/" + core::percent_encode(segment);
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return url;
}

// The one place where the token is added and the redirect rule for writes is set. Prefetched and
// queued transfers are built here too, so they carry the same as requests that go through send.
net::HttpRequest CloudStore::request(std::string method, std::string url,
                                     std::vector<std::pair<std::string, std::string>> headers,
                                     std::optional<std::string> body, std::uint64_t max_body) const {
  headers.emplace_back("Authorization", authorization_);
  // A write sent on to another origin would arrive there without the token:
  // only a server that takes anyone's writes could take it, and that is not
  // the account's storage. It fails before anything is sent there, instead of
  // counting as done. Reads may go elsewhere: what they bring is checked
  // under the keys.
  const bool write = net::changes_server(method);
  // Filled by position, so the order here must follow the member order of HttpRequest.
  net::HttpRequest built{std::move(method), std::move(url), std::move(headers),
                         std::move(body),   max_body,       kMaxErrorBodyBytes};
  built.redirects_within_origin = write;
  return built;
}

core::Result<net::HttpResponse> CloudStore::send(std::string method, std::string url,
                                                 std::vector<std::pair<std::string, std::string>> headers,
                                                 std::optional<std::string> body, std::string_view label,
                                                 std::initializer_list<long> accepted, std::uint64_t max_body,
                                                 const net::BodyProgress& progress) {
  return checked(
      client_.send(request(std::move(method), std::move(url), std::move(headers), std::move(body), max_body), progress),
      label, accepted);
}

// Only the status counts: the reply body is not examined, and a refused token surfaces as
// syncUnauthorized.
core::Status CloudStore::check() {
  auto r = send("GET", store_url("usage", ""), {}, std::nullopt, "连接青禾笔记云", {});
  if (!r) return std::unexpected(r.error());
  return {};
}

core::Result<std::vector<Entry>> CloudStore::list(std::string_view folder) {
  std::string_view dir = folder;
  while (!dir.empty() && dir.front() == '/') dir.remove_prefix(1);
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  // The folder travels as one query value, so its inner slashes are encoded as well: "/a b/c/" is
  // sent as "a+b%2Fc".
  auto r = send("GET", store_url("list", "") + "?dir=" + core::percent_encode(dir, kFormMarks, core::SpaceAs::plus), {},
                std::nullopt, "列云端目录", {404}, kMaxListingBytes);
  if (!r) return std::unexpected(r.error());
  // A folder the server does not know is listed as empty, not as a failure.
  if (r->status == 404) return std::vector<Entry>{};
  if (r->body_too_large) return std::unexpected(too_large("列云端目录", kMaxListingBytes));
  if (r->body_failed) return std::unexpected(err("syncBadResponse", "读取云端返回失败：" + r->body_error));
  auto value = json::parse(r->body);
  // Joins the parse error and the record error into one result, so both end in the same message
  // below.
  json::Result<ListResponse> list =
      value ? json::read_record(*value, list_spec()) : json::Result<ListResponse>(std::unexpected(value.error()));
  if (!list) {
    return std::unexpected(err("syncBadResponse", "云端返回的目录清单无法解析：" + list.error().to_string()));
  }
  // An empty etag is turned into none, leaving callers a single form of "no etag" to test.
  for (Entry& e : list->entries) {
    if (e.etag && e.etag->empty()) e.etag.reset();
  }
  return std::move(list->entries);
}

core::Result<std::optional<RemoteFile>> CloudStore::download_with_progress(std::string_view path,
                                                                           const DownloadProgress& progress,
                                                                           std::uint64_t max_bytes) {
  // Matches only a prefetch with the same path and the same cap; otherwise the file is requested
  // now. Both ways accept 404 and end in downloaded_file, so the result reads the same whichever
  // was used.
  if (auto asked = transfers_.take_download(path, max_bytes, progress)) {
    return downloaded_file(checked(std::move(*asked), kDownloadLabel, {404}), max_bytes);
  }
  return downloaded_file(
      send("GET", store_url("file", path), {}, std::nullopt, kDownloadLabel, {404}, max_bytes, progress), max_bytes);
}

// The URL and the cap must stay the same as in download_with_progress, whose result this request
// stands in for. A failure is not reported here but when the download is taken.
void CloudStore::prefetch(std::string_view path, std::uint64_t max_bytes) {
  transfers_.prefetch(std::string(path), max_bytes,
                      request("GET", store_url("file", path), {}, std::nullopt, max_bytes));
}

core::Result<std::optional<std::string>> CloudStore::upload(std::string_view path, std::string content,
                                                            std::optional<std::string> expected_etag) {
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/octet-stream"}};
  // Makes the write conditional: if the file no longer has this ETag, the server answers 412 and
  // the caller gets syncRemoteChanged. Without an expected ETag the upload overwrites whatever is
  // there.
  if (expected_etag) headers.emplace_back("If-Match", *expected_etag);
  auto r = send("PUT", store_url("file", path), std::move(headers), std::move(content), kUploadLabel, {});
  if (!r) return std::unexpected(r.error());
  return net::response_etag_as_sent(r->headers);
}

// Carries no If-Match or If-None-Match, so it replaces an existing file unasked. The status
// returned can be the failure of an upload queued earlier, and success does not mean that this one
// has arrived.
core::Status CloudStore::queue_upload(std::string_view path, std::string content) {
  return transfers_.queue_upload(
      request("PUT", store_url("file", path), {{"Content-Type", "application/octet-stream"}}, std::move(content)));
}

core::Status CloudStore::finish_uploads() { return transfers_.finish_uploads(); }

// "If-None-Match: *" lets the write through only where no file exists yet. The 412 for an existing
// one becomes false, an answer and not an error, and the other failures are passed on.
core::Result<bool> CloudStore::upload_new(std::string_view path, std::string content) {
  auto r = send("PUT", store_url("file", path), {{"Content-Type", "application/octet-stream"}, {"If-None-Match", "*"}},
                std::move(content), kUploadLabel, {});
  if (r) return true;
  if (r.error().code == "syncRemoteChanged") return false;
  return std::unexpected(r.error());
}

// A file already gone (404) counts as removed, so repeating a removal succeeds.
core::Status CloudStore::remove(std::string_view path) {
  auto r = send("DELETE", store_url("file", path), {}, std::nullopt, "删除云端文件", {404});
  if (!r) return std::unexpected(r.error());
  return {};
}

core::Status CloudStore::create_dir(std::string_view path) {
  // 409 is accepted as success, so a server that answers this for an existing folder causes no
  // failure.
  auto r = send("PUT", store_url("dir", path), {}, std::nullopt, "创建云端目录", {409});
  if (!r) return std::unexpected(r.error());
  return {};
}

core::Status CloudStore::report_image_objects(const std::vector<std::string>& ids) {
  // With no ids nothing is sent; otherwise ids "a" and "b" give {"images":["a","b"]}.
  if (ids.empty()) return {};
  json::Writer w;
  w.begin_object().key("images").begin_array();
  for (const std::string& id : ids) w.string(id);
  w.end_array().end_object();
  auto r = send("POST", store_url("kinds", ""), {{"Content-Type", "application/json"}}, w.take(), "上报图片清单", {});
  if (!r) return std::unexpected(r.error());
  return {};
}

core::Result<bool> CloudStore::holds_sync_key(std::string_view passphrase) {
  constexpr std::string_view label = "读取同步密钥";
  // Bypasses send because request limits redirects to the origin only for methods that change the
  // server, and this GET needs the same limit set by hand before it goes out.
  net::HttpRequest asked = request("GET", store_url("key", ""), {}, std::nullopt, kMaxKdfFileBytes);
  // The answer lets a folder be set up under the key: it is the service's own, or none.
  asked.redirects_within_origin = true;
  auto r = checked(client_.send(asked), label, {});
  if (!r) return std::unexpected(r.error());
  if (r->body_too_large) return std::unexpected(too_large(label, kMaxKdfFileBytes));
  if (r->body_failed) return std::unexpected(err("syncBadResponse", "读取云端返回失败：" + r->body_error));
  auto value = json::parse(r->body);
  if (!value || !value->is_object()) {
    return std::unexpected(err("syncBadResponse", fmt::format("{}：服务器返回无法解析（{}）", label,
                                                              value ? "not an object" : value.error().to_string())));
  }
  const json::Value* key = value->find("key");
  // A reply without a text "key" means that the service holds none: false, not an error.
  if (key == nullptr || !key->is_string()) return false;
  // Whitespace around either side is ignored, so a trailing line feed does not make equal keys
  // differ.
  return core::trim_unicode_whitespace(key->as_string()) == core::trim_unicode_whitespace(passphrase);
}

}  // namespace zv::sync::remote
