#include "services/sync/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "config/data_dir_move.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "services/sync/index.h"
#include "services/sync/manifest.h"

namespace zv::sync {

namespace fs = std::filesystem;

namespace {

std::string stamp_now() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss hms(now - day);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

// A file name holds 255 bytes: the stem of a longer temporary name is cut,
// at a character's start, so that a file whose own name fits can be written
// (paths that then share a temporary file are written one after the other).
constexpr std::size_t kNameMaxBytes = 255;

fs::path temp_path_of(const fs::path& target) {
  const std::string name = target.filename().string();
  const auto dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::size_t room = kNameMaxBytes - 1 - kSyncTempExtension.size();
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return target.parent_path() / (stem + "." + std::string(kSyncTempExtension));
}

// The error of a write that the shape of the local folders prevents: a
// folder where the file goes, or a file where one of its folders goes; or a
// name this file system cannot take (one that holds fewer bytes than the 255
// of another device's).
core::AppError write_error(std::string_view rel, int errnum) {
  if (errnum == EISDIR || errnum == ENOTDIR || errnum == EEXIST) {
    return core::new_app_error(std::string(kSyncPathBlocked),
                               fmt::format("本机在 {} 的位置已有同名的文件夹或文件，无法写入", rel));
  }
  if (errnum == ENAMETOOLONG) {
    return core::new_app_error(std::string(kSyncPathBlocked), fmt::format("{} 的文件名太长，本机无法写入", rel));
  }
  return core::app_error_from_errno(errnum);
}

// A failed write leaves no temporary file behind: what it held is the
// server's, and the next run fetches it again.
core::Status write_file_through_temp(const fs::path& target, std::string_view rel, std::string_view content) {
  return StagedFile::at(target, rel, content).put_in_place();
}

// "<stamp>/<leaf>" below `folder` that names no file yet: the stamp of this
// second, then "<stamp>-2", "<stamp>-3", ... when an earlier copy of the
// same file took it within the same second.
std::string fresh_copy_path(const fs::path& folder, std::string_view leaf) {
  const std::string stamp = stamp_now();
  for (int n = 1;; ++n) {
    std::string rel = n == 1 ? fmt::format("{}/{}", stamp, leaf) : fmt::format("{}-{}/{}", stamp, n, leaf);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder / rel, ec))) return rel;
  }
}

}  // namespace

core::Result<fs::path> synced_path(const fs::path& data_dir, std::string_view rel) {
  if (!is_safe_relative_path(rel)) {
    return std::unexpected(core::new_app_error("syncPathInvalid", fmt::format("不安全的同步路径：{}", rel)));
  }
  // The folders on the way must stay inside; the file itself may be a link
  // to anywhere: a write replaces the link, a move moves it, a read reads
  // through it.
  const fs::path file = data_dir / fs::path(std::string(rel));
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(data_dir, ec);
  const fs::path folder = fs::weakly_canonical(file.parent_path(), ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  const auto [root_end, _] = std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
  if (root_end != root.end()) {
    return std::unexpected(core::new_app_error("syncPathInvalid", fmt::format("同步路径指向数据目录之外：{}", rel)));
  }
  return file;
}

core::Status write_synced_file(const fs::path& data_dir, std::string_view rel, std::string_view content) {
  return StagedFile(data_dir, rel, content).put_in_place();
}

fs::path synced_temp_path(const fs::path& data_dir, std::string_view rel) {
  return temp_path_of(data_dir / fs::path(std::string(rel)));
}

StagedFile::StagedFile(const fs::path& data_dir, std::string_view rel, std::string_view content)
    : rel_(rel), data_dir_(data_dir) {
  auto target = synced_path(data_dir, rel);
  if (!target) {
    failed_ = target.error();
    return;
  }
  auto write = config::begin_data_dir_write(data_dir);
  if (!write) {
    failed_ = write.error();
    return;
  }
  stage(*target, content);
}

StagedFile StagedFile::at(const fs::path& target, std::string_view rel, std::string_view content) {
  StagedFile staged;
  staged.rel_ = rel;
  staged.stage(target, content);
  return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : rel_(std::move(other.rel_)),
      data_dir_(std::move(other.data_dir_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      failed_(std::move(other.failed_)) {
  other.temp_.clear();
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ec;
  if (!temp_.empty()) fs::remove(temp_, ec);
}

void StagedFile::stage(const fs::path& target, std::string_view content) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    failed_ = write_error(rel_, ec.value());
    return;
  }
  target_ = target;
  const fs::path temp = temp_path_of(target);
  fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    failed_ = write_error(rel_, errno);
    return;
  }
  temp_ = temp;
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = core::app_error_from_errno(n < 0 ? errno : EIO);
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  // The disk may start on these bytes now; put_in_place waits for them.
  (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void StagedFile::flush() {
  if (failed_ || fd_ < 0) return;
  const bool synced = ::fsync(fd_) == 0;
  const int sync_errno = errno;
  const bool closed = ::close(std::exchange(fd_, -1)) == 0;
  const int close_errno = errno;
  if (!synced || !closed) failed_ = core::app_error_from_errno(synced ? close_errno : sync_errno);
}

core::Status StagedFile::put_in_place() {
  flush();
  if (failed_) return std::unexpected(*failed_);
  std::optional<config::DataDirWrite> write;
  if (!data_dir_.empty()) {
    auto begun = config::begin_data_dir_write(data_dir_);
    if (!begun) return std::unexpected(begun.error());
    write.emplace(std::move(*begun));
  }
  std::error_code ec;
  fs::rename(temp_, target_, ec);
  if (ec) return std::unexpected(write_error(rel_, ec.value()));
  temp_.clear();
  return {};
}

namespace {
// The most an object of this plain size may be on the server.
std::uint64_t object_cap(std::uint64_t size) {
  return size > std::numeric_limits<std::uint64_t>::max() - kObjectOverhead ? size : size + kObjectOverhead;
}
}  // namespace

void prefetch_sync_object(remote::RemoteStore& store, std::string_view id, std::uint64_t size) {
  store.prefetch(fmt::format("objects/{}.enc", id), object_cap(size));
}

core::Result<std::optional<std::string>> fetch_sync_object(remote::RemoteStore& store, const SyncKeys& keys,
                                                           std::string_view id, std::uint64_t size,
                                                           const ProgressSink& sink, std::string_view rel) {
  ThrottleProgress throttle(sink, std::string(rel));
  auto file = store.download_with_progress(
      fmt::format("objects/{}.enc", id),
      [&throttle](std::uint64_t n, std::optional<std::uint64_t> total) { throttle(n, total); }, object_cap(size));
  if (!file) return std::unexpected(file.error());
  if (!*file) return std::optional<std::string>{};
  auto plain = decrypt_sync_object(keys, (*file)->content);
  if (!plain) return std::unexpected(plain.error());
  // The id is a MAC of the content under a key the server lacks: an object
  // put in another's place decrypts but does not carry its name's id.
  if (sync_object_id(keys, *plain) != id) {
    return std::unexpected(core::new_app_error(
        "syncObjectMismatch", fmt::format("云端文件 objects/{}.enc 的内容与它的名字不符（可能被替换），已拒绝", id)));
  }
  return std::optional<std::string>(std::move(*plain));
}

namespace {
constexpr std::string_view kObjectsFolder = "objects";

core::Result<std::vector<RemoteObject>> objects_of(core::Result<std::vector<remote::Entry>> entries) {
  if (!entries) return std::unexpected(entries.error());
  std::map<std::string, RemoteObject> ids;
  for (const remote::Entry& e : *entries) {
    if (e.is_dir) continue;
    std::string_view name = e.path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (!name.ends_with(".enc")) continue;
    name.remove_suffix(4);
    if (!is_object_id(name)) continue;  // nothing else is ever removed
    ids[std::string(name)] =
        RemoteObject{std::string(name), e.modified, e.size_known ? std::optional(e.size) : std::nullopt};
  }
  std::vector<RemoteObject> out;
  for (auto& [id, o] : ids) out.push_back(std::move(o));
  return out;
}
}  // namespace

core::Result<std::vector<RemoteObject>> list_remote_objects(remote::RemoteStore& store) {
  return objects_of(store.list(kObjectsFolder));
}

std::unique_ptr<remote::PendingList> start_remote_objects_listing(remote::RemoteStore& store) {
  return store.start_list(kObjectsFolder);
}

core::Result<std::vector<RemoteObject>> take_remote_objects(remote::PendingList& pending) {
  return objects_of(pending.take());
}

core::Status backup_local_file(const fs::path& data_dir, std::string_view rel) {
  auto source = synced_path(data_dir, rel);
  if (!source) return std::unexpected(source.error());
  auto write = config::begin_data_dir_write(data_dir);
  if (!write) return std::unexpected(write.error());
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(*source, ec))) return {};
  std::string flat(rel);
  std::replace(flat.begin(), flat.end(), '/', '\\');
  const fs::path trash = data_dir / kSyncFolder / "trash";
  fs::path target = trash / fresh_copy_path(trash, flat);
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  fs::rename(*source, target, ec);
  if (ec == std::errc::filename_too_long) {
    // The folders and the name joined in one name do not fit: the folders are kept.
    target = trash / fresh_copy_path(trash, rel);
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    fs::rename(*source, target, ec);
  }
  if (!ec) return {};
  // The copy keeps the system's own error (a full disk says so). Its part
  // goes again: a cut-off file in the trash would pass for the kept version.
  if (const std::error_code copy_ec = core::copy_regular_file(*source, target)) {
    std::error_code ignored;
    fs::remove(target, ignored);
    return std::unexpected(core::app_error_from_io(copy_ec));
  }
  fs::remove(*source, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return {};
}

core::Status keep_both_versions(const fs::path& data_dir, const std::string& rel, std::string_view incoming,
                                bool keep_local, std::string_view reason, std::vector<SyncConflict>& conflicts,
                                std::set<std::string>& rewritten) {
  const std::string archive = fmt::format("{}/conflict-archive", kSyncFolder);
  const std::string copy = fmt::format("{}/{}", archive, fresh_copy_path(data_dir / archive, rel));
  auto local_file = synced_path(data_dir, rel);
  if (!local_file) return std::unexpected(local_file.error());
  auto write = config::begin_data_dir_write(data_dir);
  if (!write) return std::unexpected(write.error());
  std::optional<std::string> local;
  if (!keep_local) {
    auto read = core::read_regular_file(*local_file);
    if (read) local = std::move(*read);
  }
  if (keep_local || !local) {
    // The incoming version is archived; the local file (readable or not) stays.
    if (auto w = write_file_through_temp(data_dir / copy, copy, incoming); !w) return w;
  } else {
    if (auto w = write_file_through_temp(data_dir / copy, copy, *local); !w) return w;
    if (auto w = write_file_through_temp(*local_file, rel, incoming); !w) return w;
    rewritten.insert(rel);
  }
  conflicts.push_back(SyncConflict{rel, copy, std::string(reason)});
  return {};
}

}  // namespace zv::sync
