#include "services/notes/import.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "services/notes/files.h"
#include "services/notes/ops.h"
#include "services/notes/text.h"

namespace zv::services {

namespace fs = std::filesystem;

namespace {

std::string_view first_line(std::string_view text) {
  std::size_t pos = 0;
  return next_line(text, pos);
}

std::string import_title(std::string_view text, const fs::path& path) {
  std::string_view line = first_line(text);
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (line.starts_with(kBom)) line.remove_prefix(kBom.size());
  line = core::trim_unicode_whitespace(line);
  if (line.starts_with("# ")) {
    std::string_view heading = core::trim_unicode_whitespace(line.substr(2));
    if (!heading.empty()) return std::string(heading);
  }
  const std::string stem = path.stem().string();
  std::string_view trimmed = core::trim_unicode_whitespace(stem);
  if (!trimmed.empty()) return std::string(trimmed);
  return "导入笔记";
}

void append_escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace

std::string plain_text_to_html(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = trim_note_white_space_end(next_line(text, pos));
    if (line.empty()) continue;
    out += "<p>";
    append_escaped(out, line);
    out += "</p>";
  }
  return out;
}

core::Result<NoteContent> import_note_file(const config::AppPaths& paths, const fs::path& path,
                                           std::string_view category) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext = core::ascii_lower(ext.substr(1));
  if (ext != "md" && ext != "markdown" && ext != "txt") {
    return std::unexpected(core::new_app_error("unsupportedFile", "只支持导入 .md / .txt 文件"));
  }
  auto text = read_note_text(path);
  if (!text) return std::unexpected(text.error());
  SaveNoteRequest request;
  request.title = import_title(*text, path);
  request.category = std::string(category);
  if (ext == "txt") {
    request.content = plain_text_to_html(*text);
    request.format = "html";
  } else {
    request.content = std::move(*text);
    request.format = "markdown";
  }
  return create_note(paths, request);
}

core::Status export_note_markdown(const config::AppPaths& paths, std::string_view id, const fs::path& path) {
  auto note = get_note(paths, id);
  if (!note) return std::unexpected(note.error());
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
  }
  return core::write_file_in_place(path, note->content);
}

namespace {

// The atomic writer's last step for a file that must never be replaced: the
// synced temporary file gets the target's name as a second link, which fails
// when the name is taken, and then loses its own. `kept_existing` tells that
// another writer's file had the name first; `unsupported` that the file
// system allows no links (nothing is renamed then).
class LinkWithoutReplacing final : public core::ForwardingFileOps {
 public:
  LinkWithoutReplacing() : ForwardingFileOps(core::system_file_ops()) {}
  core::Status rename(const fs::path& from, const fs::path& to) override {
    if (::link(from.c_str(), to.c_str()) != 0) {
      const int err = errno;
      if (err == EEXIST) {
        kept_existing = true;
      } else {
        unsupported = err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == EXDEV;
        return std::unexpected(core::app_error_from_errno(err));
      }
    }
    ::unlink(from.c_str());
    return {};
  }
  bool kept_existing = false;
  bool unsupported = false;
};

// Creates `file` (never replacing one) and writes `content` into it; a write
// that fails removes the file again. Only for file systems without links,
// where a process ended mid-write leaves the part written.
core::Status write_new_file_in_place(const fs::path& file, std::string_view content) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? core::Status{} : std::unexpected(core::app_error_from_errno(errno));
  auto fail = [&](int err) -> core::Status {
    ::close(fd);
    ::unlink(file.c_str());
    return std::unexpected(core::app_error_from_errno(err));
  };
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(file.c_str());
    return std::unexpected(core::app_error_from_errno(err));
  }
  return {};
}

}  // namespace

core::Result<std::string> backup_note_original(const config::AppPaths& paths, std::string_view note_id,
                                               std::string_view content) {
  if (!is_plain_name(note_id)) return std::unexpected(note_not_found_error(note_id));
  const fs::path folder = paths.data_dir / "notes-backup";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  const fs::path file = folder / fmt::format("{}.md", note_id);
  // The first backup of a note is never replaced.
  if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) return file.string();
  // It appears under its name only whole (written and synced under a
  // temporary name first), so that a write that the disk cut short or a
  // process ended midway leaves no shortened text to be kept as the first
  // backup by the next try.
  core::remove_stale_temp_files(folder, ".md");
  LinkWithoutReplacing ops;
  if (auto w = core::write_file_atomic(file, content, ops); !w) {
    if (!ops.unsupported) return std::unexpected(w.error());
    if (auto in_place = write_new_file_in_place(file, content); !in_place) return std::unexpected(in_place.error());
  }
  return file.string();
}

}  // namespace zv::services
