/*
 * Compares and normalises paths, and copies or moves files and folders. move_path tries a rename
 * and falls back on copy_dir_recursive or copy_file_replacing, which both end in copy_regular_file
 * for the bytes. System failures come back as error codes, turned into application errors one
 * level above the byte copy. Comparisons look only at the written components, so paths that may
 * run through links need normalize_path first.
 */
#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/text/utf8.h"

namespace zv::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnsafePath = "unsafePath";

// Owns a descriptor and closes it on every early return; release hands it over so that the
// destructor leaves it alone.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

fs::path without_trailing_separators(const fs::path& p) {
  std::string text = p.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

}  // namespace

std::vector<fs::path> path_components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const fs::path& part : p) {
    if (part.empty()) continue;
    out.push_back(part);
  }
  return out;
}

bool paths_equal(const fs::path& a, const fs::path& b) { return path_components(a) == path_components(b); }

// Whole components are compared, so "/data/ab" does not start with "/data/a", though its text
// does.
bool path_starts_with(const fs::path& p, const fs::path& prefix) {
  const auto pc = path_components(p);
  const auto qc = path_components(prefix);
  if (qc.size() > pc.size()) return false;
  for (std::size_t i = 0; i < qc.size(); ++i) {
    if (pc[i] != qc[i]) return false;
  }
  return true;
}

bool path_is_inside(const fs::path& p, const fs::path& base) {
  return path_starts_with(p, base) && path_components(p).size() > path_components(base).size();
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 4 keeps the NUL in the set; without it the view would end before that
  // character.
  for (const char c : std::string_view("/\\:\0", 4)) {
    if (name.find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

fs::path normalize_path(const fs::path& p) {
  std::error_code ec;
  fs::path canonical = fs::canonical(p, ec);
  if (!ec) return canonical;
  // With a trailing separator the last component would be empty and parent_path would name the
  // missing folder itself: "/a/new/" must become "/a/new" before it is split.
  const fs::path trimmed = without_trailing_separators(p);
  if (trimmed.has_parent_path() && trimmed.has_filename()) {
    fs::path parent = fs::canonical(trimmed.parent_path(), ec);
    if (!ec) return parent / trimmed.filename();
  }
  fs::path weak = fs::weakly_canonical(trimmed, ec);
  if (!ec) return weak;
  return p;
}

std::error_code copy_regular_file(const fs::path& from, const fs::path& to) {
  auto failed = [](int errnum) { return std::error_code(errnum, std::generic_category()); };
  std::error_code ec;
  const fs::file_status kind = fs::status(from, ec);
  // Refuses pipes, devices and sockets before they are opened. Missing files and folders pass on
  // to the open and fstat below, which give their errors.
  if (!ec && fs::exists(kind) && !fs::is_regular_file(kind) && !fs::is_directory(kind)) return failed(EOPNOTSUPP);
  // The bytes are copied here rather than by the library, whose copy answers
  // a copy the disk cut short (a full disk) with EIO instead of the disk's
  // own error.
  Fd in{::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (in.fd < 0) return failed(errno);
  struct stat from_st {};
  if (::fstat(in.fd, &from_st) != 0) return failed(errno);
  if (!S_ISREG(from_st.st_mode)) return failed(EOPNOTSUPP);
  const mode_t mode = from_st.st_mode & 07777;
  // Opened without O_TRUNC on purpose: the target must stay intact until the checks below show
  // that it is a regular file and not the source itself.
  Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, mode)};
  if (out.fd < 0) return failed(errno);
  struct stat to_st {};
  if (::fstat(out.fd, &to_st) != 0) return failed(errno);
  if (!S_ISREG(to_st.st_mode)) return failed(EOPNOTSUPP);
  // Same device and inode means both paths lead to one file, by a link for example; truncating it
  // would destroy the data to be copied.
  if (to_st.st_dev == from_st.st_dev && to_st.st_ino == from_st.st_ino) return failed(EEXIST);
  // fchmod is needed because the mode given to open is reduced by the umask and ignored for a file
  // that already exists.
  if (::ftruncate(out.fd, 0) != 0 || ::fchmod(out.fd, mode) != 0) return failed(errno);
  std::vector<char> buffer(128 * 1024);
  for (;;) {
    const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno);
    if (got == 0) break;
    // A write may take fewer bytes than asked, so the rest is offered again from done onwards.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return failed(errno);
      done += put;
    }
  }
  // Some file systems report a failed write only at close, so its result counts. The release stops
  // the destructor from closing the descriptor a second time.
  if (::close(out.release()) != 0) return failed(errno);
  return {};
}

core::Status copy_file_replacing(const fs::path& from, const fs::path& to) {
  if (const std::error_code ec = copy_regular_file(from, to)) return std::unexpected(core::app_error_from_io(ec));
  return {};
}

core::Status copy_dir_recursive(const fs::path& src, const fs::path& dst) {
  // A target inside the source would make the walk meet its own output. Both sides are normalised
  // so that a way in through a link is noticed as well.
  if (path_is_inside(normalize_path(dst), normalize_path(src))) {
    return std::unexpected(core::new_app_error(kUnsafePath, "目标目录不能位于源目录内部"));
  }
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  fs::directory_iterator it(src, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    const fs::directory_entry& entry = *it;
    const fs::path target = dst / entry.path().filename();
    // Looks at the entry itself without following links, so a link to a folder is never descended
    // into and a ring of links cannot recurse forever.
    const fs::file_status own = entry.symlink_status(ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    if (fs::is_directory(own)) {
      if (auto r = copy_dir_recursive(entry.path(), target); !r) return r;
      continue;
    }
    if (auto copied = copy_file_replacing(entry.path(), target); !copied) return copied;
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop before the
  // check inside it; without this test a half-read folder would count as copied.
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return {};
}

// Being a sibling of dst, "/a/.data.zindle-moving" for "/a/data", it can normally take the final
// name by a plain rename.
fs::path move_staging_path(const fs::path& dst) {
  return dst.parent_path() / ("." + dst.filename().native() + ".zindle-moving");
}

core::Status move_path(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  const bool is_folder = fs::is_directory(fs::status(src, ec));
  // Asks about the entry itself, so even a dangling link counts as present and the copy then goes
  // straight to dst.
  const bool dst_was_there = fs::exists(fs::symlink_status(dst, ec));
  if (dst.has_parent_path()) {
    fs::create_directories(dst.parent_path(), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
  }
  // Any rename failure leads to the copy, not only a move between file systems; if the source is
  // missing, the copy reports it.
  fs::rename(src, dst, ec);
  if (!ec) return {};
  // The copy into an empty place goes to a hidden name first and takes the
  // target's name only when whole, so that a copy that fails or is cut short
  // (a full disk, a kill) never passes for the moved data with callers that
  // move into empty places; the source stays whole until then.
  const fs::path copy_to = dst_was_there ? dst : move_staging_path(dst);
  std::error_code ignored;
  // Clears what an interrupted move left behind, since its old files would otherwise be merged
  // into this copy.
  if (!dst_was_there) fs::remove_all(copy_to, ignored);
  auto undo_copy = [&](const core::Status& failed) {
    // Only the staging copy is removed. When dst already existed, what was written into it stays.
    if (!dst_was_there) fs::remove_all(copy_to, ignored);
    return failed;
  };
  if (is_folder) {
    if (auto r = copy_dir_recursive(src, copy_to); !r) return undo_copy(r);
  } else if (auto copied = copy_file_replacing(src, copy_to); !copied) {
    return undo_copy(copied);
  }
  if (!dst_was_there) {
    fs::rename(copy_to, dst, ec);
    if (ec) return undo_copy(std::unexpected(core::app_error_from_io(ec)));
  }
  // The source goes last, once the copy bears its final name. A failure here is returned although
  // dst is complete, and part of the source may remain.
  if (is_folder) {
    fs::remove_all(src, ec);
  } else {
    fs::remove(src, ec);
  }
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return {};
}

}  // namespace zv::core
