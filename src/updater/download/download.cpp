/*
 * Fetches an update package, checks it and keeps the state file in step with the outcome.
 * run_update_download_job loads the state for start_update_download, which resolves a target,
 * hands it to download_update and may turn to GitHub after the mirror has failed. download_update
 * reuses a complete file or repeats run_attempt, where the bytes go into a .part file and a
 * SHA-256 digest together, and a rename gives the file its final name after the checks. The state
 * reads downloading during the transfer; success stores downloaded, and start_update_download
 * stores the failures. The task guard is held for the whole job.
 */
#include "updater/download/download.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/digest.h"
#include "core/paths.h"
#include "core/text/utf8.h"
#include "updater/check/check.h"
#include "updater/check/manifest.h"
#include "updater/state/state_file.h"
#include "updater/test_seams.h"

namespace zv::updater::download {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

constexpr std::size_t kWriteBuffer = 8192;
constexpr std::size_t kReadBlock = 65536;
// Limits progress to about five events a second during a transfer, however fast the blocks arrive.
constexpr std::chrono::milliseconds kEventInterval{200};

core::AppError not_ready() { return core::new_app_error("updateDownloadNotReady", "当前没有可下载的更新包"); }

core::AppError cancelled() { return core::new_app_error("updateDownloadCancelled", "下载已取消"); }

core::AppError missing_sha256() {
  return core::new_app_error("updateDownloadMissingSha256", "缺少 SHA-256 校验值，无法验证下载文件完整性");
}

// Keeps a version or asset name from leading out of the downloads folder once joined to a path:
// "1.2.0" passes, while "..", "a/b" and "a\b" do not. Both separators are refused whatever the
// platform.
bool single_component(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\\') == std::string_view::npos;
}

// A file that is already gone counts as removed, so callers can clean up without looking first.
core::Status remove_file_if_exists(const fs::path& path) {
  std::error_code ec;
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(core::app_error_from_io(ec));
  }
  return {};
}

// Call it directly after the failing function, before another library call can change errno.
core::AppError errno_error() { return core::app_error_from_errno(errno); }

// The final name: the last segment of the answering address when it is a
// plain file name (no Windows-forbidden characters, no device name, no
// trailing dot or space), else the asset name.
std::string final_name(const DownloadUrl& url, const std::string& asset_name) {
  const std::string& path = url.path();
  // "/files/app-1.2.zip" gives "app-1.2.zip". A path that ends in a slash gives an empty segment,
  // and the asset name is used.
  const std::string segment = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (segment.empty() || segment == "." || segment == "..") return asset_name;
  if (segment.find_first_of("\\/:*?\"<>|") != std::string::npos) return asset_name;
  if (!check::is_bare_file_name(segment)) return asset_name;
  return segment;
}

// One attempt's partial file: created empty, written through an 8 KiB buffer.
struct PartFile {
  std::FILE* file = nullptr;
  fs::path path;
  // Stays false until fopen has succeeded, so the clean-up in run_attempt leaves a file alone that
  // this attempt did not open.
  bool created = false;
  ~PartFile() { close(); }
  core::Status open(const fs::path& p) {
    path = p;
    std::error_code ec;
    fs::create_directories(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    file = std::fopen(p.c_str(), "wb");
    if (file == nullptr) return std::unexpected(errno_error());
    created = true;
    // Must come before the first write to the stream.
    std::setvbuf(file, nullptr, _IOFBF, kWriteBuffer);
    return {};
  }
  // May be called again, since file is null by then. fclose writes out what is still buffered, so
  // a full disk may show up here first; run_attempt therefore checks this result before it goes
  // on. The pointer is cleared even on failure because the stream must not be used after fclose.
  core::Status close() {
    if (file == nullptr) return {};
    const int rc = std::fclose(file);
    file = nullptr;
    if (rc != 0) return std::unexpected(errno_error());
    return {};
  }
};

// Starts from an empty record instead of a copy, so the old file path, download time and last
// error drop out when a new download begins.
UpdateStateDto download_record(const UpdateStateDto& state, const DownloadTarget& target,
                               const DownloadHostPolicy& policy) {
  UpdateStateDto r;
  r.status = UpdateStatus::downloading;
  r.current_version = state.current_version;
  r.channel = state.channel;
  r.checked_at = state.checked_at;
  r.latest_version = target.version;
  r.asset_name = target.asset_name;
  r.asset_sha256 = target.sha256;
  r.asset_size = target.size;
  // An address that belongs to another source is left out, so the record does not pair this source
  // with a foreign address.
  if (state.asset_url && download_url_matches_source(*state.asset_url, target.source, policy)) {
    r.asset_url = state.asset_url;
  }
  r.source = target.source;
  return r;
}

// final_path can differ from target.path when the answering address supplied the name, so the
// record and the result carry the path that was really written.
core::Result<DownloadResult> record_downloaded(const fs::path& updates_dir, UpdateStateDto record,
                                               const DownloadTarget& target, const fs::path& final_path) {
  record.status = UpdateStatus::downloaded;
  record.asset_path = core::path_text(final_path);
  record.downloaded_at = core::now_utc();
  if (auto saved = state::save_update_state(updates_dir, record); !saved) return std::unexpected(saved.error());
  return DownloadResult{target.version, *record.asset_path, target.source};
}

// One attempt (request, stream, checks, rename): the final path or the error.
core::Result<fs::path> run_attempt(const DownloadTarget& target, const std::atomic<bool>& cancel,
                                   const EmitProgress& emit, const DownloadSettings& settings) {
  // The client, the digest and the counters are new in each attempt, so a retry starts again at
  // byte zero and resumes nothing.
  auto client = build_download_client(settings.client);
  if (!client) return std::unexpected(client.error());
  const fs::path folder = target.path.has_parent_path() ? target.path.parent_path() : fs::path(".");
  fs::path final_path;
  PartFile part;
  core::Sha256 digest;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  // The most the body may hold: the known size, else the declared length, else the limit.
  std::uint64_t most = target.size;
  steady_clock::time_point start{}, last_event{};

  DownloadReceiver receiver;
  // The part file is opened here rather than before the request, so an attempt that gets no
  // successful answer leaves no file behind.
  receiver.on_success = [&](const DownloadUrl& answered, const DownloadResponseHead& head) -> core::Status {
    final_path = folder / final_name(answered, target.asset_name);
    // With a known size of 1000, a declared length of 900 ends the attempt before a file is
    // opened. Without a declared length, the byte count after the transfer decides.
    if (target.size != 0) {
      if (head.content_length && *head.content_length != target.size) {
        return std::unexpected(size_mismatch_error(target.size, *head.content_length));
      }
      total = target.size;
      most = target.size;
    } else {
      // A declared length of 0 gives no total, as no percentage can be taken of it, but it still
      // bounds the body, because most becomes 0.
      if (head.content_length && *head.content_length != 0) total = *head.content_length;
      most = head.content_length.value_or(settings.size_limit);
    }
    // Applies to the known and the declared size alike. A size equal to the limit passes; above
    // it, the error names the limit as the expected size.
    if (most > settings.size_limit) return std::unexpected(size_mismatch_error(settings.size_limit, most));
    emit(build_download_progress(target, 0, total.has_value(), total.value_or(0), 0));
    if (auto opened = part.open(partial_download_path(final_path)); !opened) return opened;
    // Set once the answer is there, so connecting and redirects do not lower the average speed.
    start = last_event = steady_clock::now();
    return {};
  };
  receiver.on_block = [&](std::string_view block) {
    // libcurl hands blocks of at most 64 KiB (its buffer size).
    for (std::size_t at = 0; at < block.size(); at += kReadBlock) {
      // The room left is most - received. It cannot wrap, because received grows just by pieces
      // that have passed this test. With most at 1000 and 900 received, a piece of 100 bytes
      // passes and one of 101 stops the transfer.
      const std::string_view piece = block.substr(at, kReadBlock);
      // A body that runs past the known size can never pass the size check,
      // nor one past the length it declared or the limit: it ends here rather
      // than filling the disk.
      if (piece.size() > most - received) {
        // The verdict carries no reason, so the error is left in the receiver before stopping.
        receiver.receiver_error = size_mismatch_error(most, received + piece.size());
        return BodyVerdict::stop;
      }
      if (std::fwrite(piece.data(), 1, piece.size(), part.file) != piece.size()) {
        receiver.receiver_error = errno_error();
        return BodyVerdict::stop;
      }
      // Hashing the bytes on their way to the file saves reading the finished file again.
      digest.update(piece);
      received += piece.size();
    }
    if (steady_clock::now() - last_event >= kEventInterval) {
      emit(build_download_progress(target, received, total.has_value(), total.value_or(0),
                                   average_bytes_per_second(received, start)));
      last_event = steady_clock::now();
    }
    // Looked at once per block, after the block has been written and counted.
    if (cancel.load()) {
      receiver.receiver_error = cancelled();
      return BodyVerdict::stop;
    }
    return BodyVerdict::more;
  };

  // Closes the file before removing it. The results of both steps are dropped, so the caller gets
  // the error that ended the attempt.
  auto fail = [&](core::AppError e) -> core::Result<fs::path> {
    (void)part.close();
    if (part.created) (void)remove_file_if_exists(part.path);
    return std::unexpected(std::move(e));
  };
  auto got = follow_redirects(**client, target.url, settings.policy, receiver);
  if (!got) return fail(got.error());
  // The order matters: closing flushes the buffer, then come the cancel flag, the size and the
  // hash, and the rename is last. A transfer that fails one of these therefore does not appear
  // under the final name.
  if (auto closed = part.close(); !closed) return fail(closed.error());
  if (cancel.load()) return fail(cancelled());
  // Catches a body that ended early; one that ran too long was stopped in on_block.
  if (target.size != 0 && received != target.size) return fail(size_mismatch_error(target.size, received));
  const std::string actual = digest.hex();
  // A missing expected hash is an error for targets that require one. For the others the hash test
  // is skipped and a known size still counts.
  if (target.sha256) {
    if (actual != *target.sha256) return fail(hash_mismatch_error(*target.sha256, actual));
  } else if (target.require_sha256) {
    return fail(missing_sha256());
  }
  std::error_code ec;
  if (final_path != target.path) {
    fs::create_directories(final_path.parent_path(), ec);
    if (ec) return fail(core::app_error_from_io(ec));
  }
  // Both names lie in the same folder, so this renames without copying, and a file already there
  // under the final name is replaced.
  fs::rename(part.path, final_path, ec);
  if (ec) return fail(core::app_error_from_io(ec));
  // Without a known total the received count stands in for it, so the last event of a non-empty
  // download shows 100 percent.
  emit(build_download_progress(target, received, true, total.value_or(received),
                               average_bytes_per_second(received, start)));
  return final_path;
}

}  // namespace

void write_json(json::Writer& w, const DownloadProgressPayload& p) {
  w.begin_object();
  w.field("version", p.version);
  w.field("assetName", p.asset_name);
  w.field("downloadedBytes", p.downloaded_bytes);
  w.field("totalBytes", p.total_bytes);
  w.field("percent", p.percent);
  w.field("bytesPerSecond", p.bytes_per_second);
  w.key("source");
  write_enum(w, p.source);
  w.end_object();
}

void write_json(json::Writer& w, const DownloadResult& r) {
  w.begin_object();
  // Fixed, because record_downloaded builds the result once the file is in place.
  w.field("status", "downloaded");
  w.field("version", r.version);
  w.field("assetPath", r.asset_path);
  w.key("source");
  write_enum(w, r.source);
  w.end_object();
}

// These are the resolvers that ask the network; resolve_download_target takes them as an argument,
// so a job can carry others. The feed settings are read on each call, not when the resolvers are
// made.
DownloadResolvers network_download_resolvers() {
  DownloadResolvers r;
  r.github = [](const state::InstallContext& context, std::string_view version, std::string_view asset,
                std::optional<std::uint64_t> size) {
    return check::resolve_github_download(check::github_feed_settings(), context, version, asset, size);
  };
  r.mirror = [](const state::InstallContext& context, std::string_view current, const std::optional<std::string>& cdk) {
    return check::resolve_mirror_chyan_download(check::mirror_feed_settings(), context, current, cdk);
  };
  return r;
}

DownloadConfig read_download_config(std::optional<std::string> mirror_cdk) {
  DownloadConfig config;
  // Without the seam the manifest path stays empty, and resolve_download_target goes to the GitHub
  // resolver.
  if (const UpdateTestSeams* seams = update_test_seams(); seams && seams->github_manifest_path) {
    if (auto path = seams->github_manifest_path()) config.github_manifest_path = *path;
  }
  config.mirror_cdk = std::move(mirror_cdk);
  return config;
}

// Tries four ways in order: the stored address if it belongs to the source, a manifest file for
// GitHub, the GitHub resolver, and the mirror resolver. Each passes its address through take_url,
// so the host policy applies whichever way was taken.
core::Result<DownloadTarget> resolve_download_target(const DownloadConfig& config, const fs::path& updates_dir,
                                                     const UpdateStateDto& state, UpdateSource source,
                                                     const state::InstallContext& context,
                                                     const DownloadResolvers& resolvers,
                                                     const DownloadHostPolicy& policy) {
  // A size of 0 passes this test: it means unknown and turns the later size comparisons off. An
  // absent size means that no package is on record.
  if (!state.latest_version || !state.asset_name || !state.asset_size) return std::unexpected(not_ready());
  DownloadTarget t;
  t.version = *state.latest_version;
  t.source = source;
  auto take_url = [&](std::string_view text) -> core::Status {
    auto url = validate_download_url(text, policy);
    if (!url) return std::unexpected(url.error());
    t.url = std::move(*url);
    return {};
  };
  if (state.asset_url && download_url_matches_source(*state.asset_url, source, policy)) {
    if (auto u = take_url(*state.asset_url); !u) return std::unexpected(u.error());
    t.asset_name = *state.asset_name;
    t.sha256 = state.asset_sha256;
    t.size = *state.asset_size;
    // GitHub targets need a hash in each of the three GitHub branches. A mirror target is compared
    // with a hash if the state holds one.
    t.require_sha256 = source == UpdateSource::github;
  } else if (source == UpdateSource::github && config.github_manifest_path) {
    const fs::path& file = *config.github_manifest_path;
    auto text = core::read_file(file);
    if (!text) {
      return std::unexpected(core::app_error_with_detail(
          core::new_app_error("updateDownloadManifestUnreadable",
                              fmt::format("无法读取 GitHub 更新清单：{}", text.error().message)),
          "path", core::path_text(file)));
    }
    auto manifest = check::parse_update_manifest(*text);
    if (!manifest) return std::unexpected(manifest.error());
    // The manifest may describe another release than the one the check found; that is refused
    // instead of being stored under the old version number.
    if (core::trim_unicode_whitespace(manifest->version) != *state.latest_version) {
      return std::unexpected(core::app_error_with_detail(
          core::new_app_error("updateDownloadVersionMismatch", "更新清单中的版本与当前待下载版本不一致"),
          "expectedVersion", *state.latest_version));
    }
    const check::UpdateManifestAsset* asset = nullptr;
    for (const check::UpdateManifestAsset& a : manifest->assets) {
      if (a.name == *state.asset_name) {
        asset = &a;
        break;
      }
    }
    if (asset == nullptr) {
      return std::unexpected(core::app_error_with_detail(
          core::new_app_error("updateManifestAssetNotFound", "当前更新清单中找不到目标更新包"), "assetName",
          *state.asset_name));
    }
    // Values the check did not know are skipped. With a stored size of 0 and 5000 in the manifest
    // the asset passes, and 5000 becomes the target's size below.
    if ((state.asset_sha256 && asset->sha256 != *state.asset_sha256) ||
        (*state.asset_size != 0 && asset->size != *state.asset_size)) {
      return std::unexpected(core::app_error_with_detail(
          core::new_app_error("updateDownloadAssetMismatch", "更新清单中的更新包元数据与已检查结果不一致"), "assetName",
          *state.asset_name));
    }
    if (auto u = take_url(asset->github_url); !u) return std::unexpected(u.error());
    t.asset_name = *state.asset_name;
    t.sha256 = state.asset_sha256 ? state.asset_sha256 : std::optional<std::string>(asset->sha256);
    t.size = *state.asset_size != 0 ? *state.asset_size : asset->size;
    t.require_sha256 = true;
  } else if (source == UpdateSource::github) {
    auto offered = resolvers.github(context, *state.latest_version, *state.asset_name,
                                    *state.asset_size != 0 ? std::optional(*state.asset_size) : std::nullopt);
    if (!offered) return std::unexpected(offered.error());
    if (auto u = take_url(offered->url); !u) return std::unexpected(u.error());
    // Name and size come from the resolver's answer and may differ from the state. The stored hash
    // is used when the answer has none.
    t.asset_name = offered->name;
    t.sha256 = offered->sha256 ? offered->sha256 : state.asset_sha256;
    t.size = offered->size;
    t.require_sha256 = true;
  } else {
    // The mirror's answer is an address alone, so name, hash and size stay those of the check.
    auto address = resolvers.mirror(context, state.current_version, config.mirror_cdk);
    if (!address) return std::unexpected(address.error());
    if (auto u = take_url(*address); !u) return std::unexpected(u.error());
    t.asset_name = *state.asset_name;
    t.sha256 = state.asset_sha256;
    t.size = *state.asset_size;
    t.require_sha256 = false;
  }
  // Tested after the branches because the GitHub resolver may have supplied the name. Version
  // 1.2.0 and app.zip then give downloads/1.2.0/app.zip and, beside it, app.zip.part.
  if (!single_component(t.version) || !single_component(t.asset_name)) return std::unexpected(not_ready());
  const fs::path folder = updates_dir / "downloads" / t.version;
  t.path = folder / t.asset_name;
  t.part_path = folder / (t.asset_name + ".part");
  return t;
}

// Decides whether download_update tries again. Network errors and timeouts qualify, as do the
// statuses 408, 429 and 500 to 599; a 404 or a failed hash does not.
bool is_retryable_download_error(const core::AppError& error) {
  if (error.code == "updateDownloadNetwork" || error.code == "updateDownloadTimeout") return true;
  if (error.code != "updateDownloadHttpStatus") return false;
  auto it = error.details.find("statusCode");
  if (it == error.details.end()) return false;
  std::string_view text = it->second;
  // The status is kept as text; "+503" reads as 503, while an empty text or one with other
  // characters is not retryable.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint32_t status = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    status = status * 10 + static_cast<std::uint32_t>(c - '0');
    // Leaving above 65535 keeps the number from overflowing: before this test it is at most 65535
    // * 10 + 9.
    if (status > 65535) return false;
  }
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// Follows the final name, so it can differ from target.part_path when the answering address
// supplied the name. That is why run_attempt removes the path it opened. "app.zip" gives
// "app.zip.part", and a name that is empty or not UTF-8 gives "download.part".
fs::path partial_download_path(const fs::path& final_path) {
  const fs::path folder = final_path.has_parent_path() ? final_path.parent_path() : fs::path(".");
  std::string name = final_path.filename().string();
  if (name.empty() || !core::is_valid_utf8(name)) name = "download";
  return folder / (name + ".part");
}

// Averages over the whole transfer, not the last interval: 3000000 bytes after 2 seconds give
// 1500000.
std::uint64_t average_bytes_per_second(std::uint64_t bytes, steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
  // Avoids dividing by an elapsed time of zero or next to it.
  if (seconds <= 2.220446049250313e-16) return 0;
  const double speed = std::round(static_cast<double>(bytes) / seconds);
  // The bound is 2 to the power of 64. Converting a double of that size or more to a 64-bit
  // integer is undefined, and the negated comparison also catches a value that is not a number.
  if (!(speed < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(speed);
}

DownloadProgressPayload build_download_progress(const DownloadTarget& target, std::uint64_t received, bool has_total,
                                                std::uint64_t total, std::uint64_t speed) {
  DownloadProgressPayload p;
  p.version = target.version;
  p.asset_name = target.asset_name;
  p.downloaded_bytes = received;
  if (has_total) p.total_bytes = total;
  // 250 of 1000 bytes give 25 percent, capped at 100. An unknown or zero total leaves the
  // percentage empty.
  if (has_total && total != 0) {
    const double percent = std::min(static_cast<double>(received) / static_cast<double>(total) * 100.0, 100.0);
    if (std::isfinite(percent)) p.percent = percent;
  }
  p.bytes_per_second = speed;
  p.source = target.source;
  return p;
}

// A false result means that the file is there but wrong, and download_update then deletes it. An
// error means that no verdict was possible, and the file stays.
core::Result<bool> verify_file_sha256(const DownloadTarget& target) {
  std::error_code ec;
  const std::uint64_t length = fs::file_size(target.path, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  // A file of the wrong length is turned down without being read.
  if (target.size != 0 && length != target.size) return false;
  std::ifstream in(target.path, std::ios::binary);
  if (!in) return std::unexpected(errno_error());
  core::Sha256 digest;
  std::string block(kReadBlock, '\0');
  // The last, short read ends the loop, but gcount() still tells how many bytes it brought, so
  // they are hashed too. A file of 150000 bytes comes as 65536, 65536 and 18928.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.bad()) return std::unexpected(errno_error());
    digest.update(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  const std::string actual = digest.hex();
  if (target.sha256) return actual == *target.sha256;
  if (target.require_sha256) return std::unexpected(missing_sha256());
  return true;
}

core::AppError size_mismatch_error(std::uint64_t expected, std::uint64_t actual) {
  auto e = core::new_app_error("updateDownloadSizeMismatch", "下载文件大小校验失败");
  e = core::app_error_with_detail(std::move(e), "expectedSize", std::to_string(expected));
  return core::app_error_with_detail(std::move(e), "actualSize", std::to_string(actual));
}

core::AppError hash_mismatch_error(std::string_view expected, std::string_view actual) {
  auto e = core::new_app_error("updateDownloadHashMismatch", "下载文件哈希校验失败");
  e = core::app_error_with_detail(std::move(e), "expectedSha256", expected);
  return core::app_error_with_detail(std::move(e), "actualSha256", actual);
}

core::Result<DownloadResult> download_update(const fs::path& updates_dir, const UpdateStateDto& state,
                                             const DownloadTarget& target, const std::atomic<bool>& cancel,
                                             const EmitProgress& emit, const DownloadSettings& settings) {
  // Stored before any file or network work, so a state that cannot be saved stops the download at
  // once. After a failure below, the state still says downloading until start_update_download
  // replaces it.
  UpdateStateDto record = download_record(state, target, settings.policy);
  if (auto saved = state::save_update_state(updates_dir, record); !saved) return std::unexpected(saved.error());

  // True means that target.path already holds the complete package. A file that fails the test is
  // deleted, as is a partial file left from an earlier run, and the transfer starts clean.
  auto reuse_check = [&]() -> core::Result<bool> {
    std::error_code ec;
    fs::create_directories(target.path.has_parent_path() ? target.path.parent_path() : fs::path("."), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    if (fs::exists(fs::status(target.path, ec))) {
      auto complete = verify_file_sha256(target);
      if (!complete) return std::unexpected(complete.error());
      if (*complete) return true;
      if (auto removed = remove_file_if_exists(target.path); !removed) return std::unexpected(removed.error());
    }
    if (auto removed = remove_file_if_exists(target.part_path); !removed) return std::unexpected(removed.error());
    return false;
  };
  auto reuse = reuse_check();
  if (!reuse) {
    (void)remove_file_if_exists(target.part_path);
    return std::unexpected(reuse.error());
  }
  // Nothing is transferred here, but the windows still get one progress event before the result.
  if (*reuse) {
    const auto start = steady_clock::now();
    emit(build_download_progress(target, target.size, true, target.size, average_bytes_per_second(target.size, start)));
    return record_downloaded(updates_dir, std::move(record), target, target.path);
  }

  // Attempts count from 0 to 3, so there are at most four transfers. The waits between them use
  // retry_delays[0] to [2], and the attempt >= 3 test keeps the index within those three entries.
  for (std::size_t attempt = 0;; ++attempt) {
    // Tested before each attempt, so a cancel that arrives during the wait takes effect when the
    // wait is over.
    if (cancel.load()) {
      (void)remove_file_if_exists(target.part_path);
      return std::unexpected(cancelled());
    }
    auto done = run_attempt(target, cancel, emit, settings);
    if (done) return record_downloaded(updates_dir, std::move(record), target, *done);
    (void)remove_file_if_exists(target.part_path);
    if (!is_retryable_download_error(done.error()) || attempt >= 3) return std::unexpected(done.error());
    std::this_thread::sleep_for(settings.retry_delays[attempt]);
  }
}

// Clears the file path and the download time, so a failed record does not point at a package. The
// action is stored with the error, where resolve_update_error_dto can find it later.
UpdateStateDto failed_download_state(const UpdateStateDto& state, const core::AppError& error) {
  UpdateStateDto s = state;
  s.status = UpdateStatus::failed;
  s.asset_path = std::nullopt;
  s.downloaded_at = std::nullopt;
  state::clear_install_fields(s);
  s.last_error = state::new_update_error(error.code, error.message, download_error_action(error.code));
  return s;
}

UpdateStateDto failed_download_state_with_target(const UpdateStateDto& state, const DownloadTarget& target,
                                                 const core::AppError& error) {
  UpdateStateDto s = failed_download_state(state, error);
  // A cancelled download says nothing against the package, so the state goes back to available,
  // though last_error still names the cancellation.
  if (error.code == "updateDownloadCancelled") s.status = UpdateStatus::available;
  // The target's own data is stored because it can differ from the state, for example when the
  // GitHub resolver supplied another name or size.
  s.latest_version = target.version;
  s.asset_name = target.asset_name;
  s.asset_sha256 = target.sha256;
  s.asset_size = target.size;
  s.source = target.source;
  return s;
}

std::string_view download_error_action(std::string_view code) {
  // Nothing to download (no check found a package, or its names are no plain
  // file names): a retried download would meet the same state; a new check
  // may find one.
  if (code == "updateDownloadNotReady") return "retry";
  if (code == "updateDownloadUrlInvalid" || code == "updateDownloadUrlNotAllowed" ||
      code == "updateDownloadManifestUnreadable") {
    return "configureUpdateSource";
  }
  if (code == "updatePortableManualOnly" || code == "updatePlatformUnsupported" ||
      code == "updateStoreManagedManualOnly") {
    return "useSupportedInstall";
  }
  return "retryDownload";
}

core::Result<DownloadResult> start_update_download(const DownloadConfig& config, const DownloadJob& job,
                                                   UpdateStateDto state) {
  // Stores the failure and returns it. If the record cannot be saved, the caller gets the save
  // error instead.
  auto fail_with = [&](const UpdateStateDto& record, core::AppError error) -> core::Result<DownloadResult> {
    if (auto saved = state::save_update_state(job.updates_dir, record); !saved) return std::unexpected(saved.error());
    return std::unexpected(std::move(error));
  };
  if (auto gate = check::check_update_install_supported(job.context); !gate) {
    return fail_with(failed_download_state(state, gate.error()), gate.error());
  }
  // The caller's choice comes first, then the source the check recorded, then GitHub.
  const UpdateSource first = job.source ? *job.source : state.source.value_or(UpdateSource::github);
  // Stands in for a missing flag, so the code below can use a reference without a null case. Being
  // static, it outlives the reference.
  static const std::atomic<bool> kNeverCancelled{false};
  const std::atomic<bool>& cancel = job.cancel ? *job.cancel : kNeverCancelled;
  const EmitProgress emit = job.emit ? job.emit : EmitProgress([](const DownloadProgressPayload&) {});

  auto target =
      resolve_download_target(config, job.updates_dir, state, first, job.context, job.resolvers, job.settings.policy);
  std::optional<core::AppError> first_error;
  if (target) {
    auto done = download_update(job.updates_dir, state, *target, cancel, emit, job.settings);
    if (done) return done;
    first_error = done.error();
  } else {
    first_error = target.error();
  }
  // Without a resolved target, the package data already in the state is kept.
  auto record_first = [&]() -> core::Result<DownloadResult> {
    return fail_with(target ? failed_download_state_with_target(state, *target, *first_error)
                            : failed_download_state(state, *first_error),
                     *first_error);
  };
  // The fallback goes one way, from the mirror to GitHub, and also applies when the mirror gave no
  // target at all. The error code shows a cancel that the transfer noticed; the flag shows one
  // that came later.
  const bool fallback =
      first == UpdateSource::mirror_chyan && first_error->code != "updateDownloadCancelled" && !cancel.load();
  if (!fallback) return record_first();
  auto second = resolve_download_target(config, job.updates_dir, state, UpdateSource::github, job.context,
                                        job.resolvers, job.settings.policy);
  // If GitHub gives no target either, the first source's error is stored and returned, and the
  // second one is dropped.
  if (!second) return record_first();
  // From here on GitHub's error is the one that counts: it is stored with the second target and
  // returned even if that save fails.
  auto done = download_update(job.updates_dir, state, *second, cancel, emit, job.settings);
  if (done) return done;
  (void)state::save_update_state(job.updates_dir, failed_download_state_with_target(state, *second, done.error()));
  return std::unexpected(done.error());
}

core::Result<DownloadResult> run_update_download_job(const DownloadJob& job, state::UpdateTaskGuard claim) {
  state::UpdateTaskGuard held = std::move(claim);  // released when the job ends, whatever the outcome
  // Loaded inside the job, with the task slot already claimed, so it reflects what the previous
  // task left behind.
  auto state = state::load_update_state_locked(job.updates_dir, job.running_version);
  if (!state) return std::unexpected(state.error());
  return start_update_download(read_download_config(job.mirror_cdk), job, std::move(*state));
}

}  // namespace zv::updater::download
