#include "services/files/external_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/folder_entries.h"
#include "core/ids.h"
#include "core/text/utf8.h"

namespace zv::services {
namespace fs = std::filesystem;
using core::AppError;
using core::Result;
using core::Status;

namespace {

// Closes the descriptor and, unless released, removes the temporary file.
class TempFile {
 public:
  TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  int fd_;
  bool kept_ = false;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::app_error_from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// NAME cut (at a character's start) so that ".NAME.PID.RANDOM.tmp" stays
// within the 255 bytes a file name may hold.
std::string temp_stem(std::string name) {
  constexpr std::size_t kNameMax = 255;
  constexpr std::size_t kAdded = 1 + 1 + 10 + 1 + 8 + 4;  // ".", ".", the pid, ".", the random part, ".tmp"
  if (name.size() > kNameMax - kAdded) {
    name.resize(kNameMax - kAdded);
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  return "." + name + ".";
}

std::string temp_name_beside(const std::string& name) {
  return fmt::format("{}{}.{}.tmp", temp_stem(name), ::getpid(), core::new_uuid_v4().substr(0, 8));
}

// The writer's pid in a name that temp_name_beside gave for this stem.
std::optional<pid_t> temp_writer(std::string_view entry, std::string_view stem) {
  if (!entry.starts_with(stem) || !entry.ends_with(".tmp")) return std::nullopt;
  std::string_view rest = entry.substr(stem.size(), entry.size() - stem.size() - 4);
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 10 || rest.size() - dot - 1 != 8) return std::nullopt;
  auto all = [](std::string_view t, auto ok) { return std::all_of(t.begin(), t.end(), ok); };
  if (!all(rest.substr(0, dot), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (!all(rest.substr(dot + 1), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::nullopt;
  }
  long long pid = 0;
  std::from_chars(rest.data(), rest.data() + dot, pid);
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Removes the partial copies of `target` that saves of processes which no
// longer run left beside it when they were ended midway. Once per target in
// a process: no copy of an ended process appears later (one instance runs at
// a time), and a folder of many files is listed only at the first save.
void remove_leftover_temp_files(const fs::path& target) {
  static std::mutex mutex;
  static std::unordered_set<std::string> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(target.string()).second) return;
  }
  const std::string stem = temp_stem(target.filename().string());
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::vector<std::string> stale;
  core::for_each_folder_entry(folder, [&](std::string_view name, core::EntryKind kind) {
    if (kind == core::EntryKind::folder) return;
    const auto pid = temp_writer(name, stem);
    if (pid && core::temp_writer_is_gone(*pid)) stale.emplace_back(name);
  });
  for (const std::string& name : stale) ::unlink((folder / name).c_str());
}

}  // namespace

AppError invalid_utf8_error() { return core::app_error_io_text("stream did not contain valid UTF-8"); }

Result<std::string> read_external_file(const std::string& path) {
  auto bytes = core::read_regular_file(path, kMaxExternalFileBytes);
  if (!bytes) return std::unexpected(bytes.error());
  if (!core::is_valid_utf8(*bytes)) return std::unexpected(invalid_utf8_error());
  return std::move(*bytes);
}

Status save_external_file(const std::string& path, std::string_view content) {
  fs::path target(path);
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
  }
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::canonical(target, ec);
    // A link to a file that does not exist yet: opening the link creates that file.
    if (ec) return core::write_file_in_place(target, content);
    target = std::move(resolved);
  }

  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // A device or pipe cannot be replaced by a file; it is written as it is,
  // without waiting for its other end.
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return core::write_file_in_place(target, content);
  // A file that may not be written is refused as opening it for writing would be.
  if (exists && S_ISREG(st.st_mode)) {
    const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return std::unexpected(core::app_error_from_errno(errno));
    ::close(probe);
    // A replacement would be a new file: the file's other names (hard links)
    // would keep the old text, and a file of another user would become this
    // user's. Such a file is written in place.
    if (st.st_nlink > 1 || st.st_uid != ::geteuid()) return core::write_file_in_place(target, content);
  }
  remove_leftover_temp_files(target);
  const fs::path temp_path = target.parent_path() / temp_name_beside(target.filename().string());
  const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A folder that allows no new file beside the target: truncate and write in place.
    if (errno == EACCES || errno == EPERM || errno == EROFS) return core::write_file_in_place(target, content);
    return std::unexpected(core::app_error_from_errno(errno));
  }
  TempFile temp(temp_path, fd);
  if (exists && ::fchmod(temp.fd(), st.st_mode & 07777) != 0) {
    return std::unexpected(core::app_error_from_errno(errno));
  }
  if (auto w = write_all(temp.fd(), content); !w) return w;
  if (::fsync(temp.fd()) != 0) return std::unexpected(core::app_error_from_errno(errno));
  if (temp.close() != 0) return std::unexpected(core::app_error_from_errno(errno));
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return std::unexpected(core::app_error_from_errno(errno));
  temp.keep();
  return {};
}

Result<double> get_file_modified_time(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(core::app_error_from_errno(errno));
  if (st.st_mtim.tv_sec < 0) return 0.0;
  return (static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9) * 1000.0;
}

}  // namespace zv::services
