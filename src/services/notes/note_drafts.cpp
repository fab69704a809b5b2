/*
 * Puts a draft's text on disk under a name no other file holds. The local time and the title give
 * a base name, then exclusive creation is tried on it and on numbered variants until one is free.
 * The writing helper reports failure through errno, which the loop reads to tell a taken name from
 * an error that ends the attempt.
 */
#include "services/notes/note_drafts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "services/notes/files.h"

namespace zv::services {

namespace fs = std::filesystem;

namespace {

std::string local_stamp(core::Timestamp now) {
  using namespace std::chrono;
  std::time_t secs = static_cast<std::time_t>(now.seconds().time_since_epoch().count());
  std::tm tm{};
  localtime_r(&secs, &tm);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// Writes the whole text into a file that did not exist; false with errno set otherwise.
bool write_new_file(const fs::path& path, std::string_view content) {
  // O_EXCL makes the check and the creation one step, so two drafts with the same stamp and title
  // cannot share a file; a link at that name counts as taken too.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Cleaning up may change errno, which the caller still has to read.
      const int saved = errno;
      ::close(fd);
      ::unlink(path.c_str());
      errno = saved;
      return false;
    }
    // A write may take only part of the text; the loop continues from there.
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
    return false;
  }
  return true;
}

}  // namespace

core::Result<fs::path> keep_note_draft(const fs::path& folder, std::string_view title, std::string_view content,
                                       std::string_view format, core::Timestamp now) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  fs::path name = make_note_file_name(local_stamp(now), title);
  if (format != "markdown") name.replace_extension(".html");
  const std::string stem = name.stem().string();
  const std::string extension = name.extension().string();
  // For a stem "a" the names tried are a, a-2, up to a-999.
  for (int n = 1; n < 1000; ++n) {
    const fs::path path = folder / (n == 1 ? name.string() : fmt::format("{}-{}{}", stem, n, extension));
    if (write_new_file(path, content)) return path;
    if (errno != EEXIST) return std::unexpected(core::app_error_from_errno(errno));
  }
  return std::unexpected(core::app_error_from_errno(EEXIST));
}

}  // namespace zv::services
