/*
 * Builds note file names and paths from ids, titles and categories, and moves text in and out of
 * the files. For a new note the steps follow one another: a name is made from id and title, a
 * counter is added if it is taken, the parts are checked and joined to a path, and the text is
 * written. Nothing is remembered between calls, so what is learned about existing files holds only
 * until the folder changes.
 */
#include "services/notes/files.h"

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/text/utf8.h"
#include "services/notes/text.h"

namespace zv::services {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSlugLimit = 48;

// The path separators are among these characters, so a slug can't split a name into several path
// components.
bool is_name_separator(char32_t c) {
  if (is_unicode_white_space(c)) return true;
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

}  // namespace

core::AppError unsafe_path_error(std::string_view name) {
  return core::new_app_error("unsafePath", fmt::format("拒绝访问「{}」：路径不在数据目录内", name));
}

std::string make_note_file_name(std::string_view id, std::string_view title) {
  const std::string_view trimmed = core::trim_unicode_whitespace(title);
  std::string slug;
  std::size_t chars = 0;
  bool gap = false;
  std::size_t i = 0;
  while (i < trimmed.size()) {
    const std::size_t start = i;
    const char32_t c = decode_utf8_at(trimmed, i);
    if (is_name_separator(c)) {
      // Separators before the first kept character add nothing, and a run adds one "_": "a: b"
      // gives "a", then "_" for the colon, nothing for the blank, then "b".
      if (!slug.empty() && !gap) {
        slug.push_back('_');
        ++chars;
        gap = true;
      }
      continue;
    }
    slug.append(trimmed.substr(start, i - start));
    gap = false;
    if (++chars >= kSlugLimit) break;
  }
  std::size_t first = slug.find_first_not_of('_');
  if (first == std::string::npos) return fmt::format("{}.md", id);
  std::size_t last = slug.find_last_not_of('_');
  std::string_view kept = std::string_view(slug).substr(first, last - first + 1);
  // "<id>_" and ".md" around the slug.
  const std::size_t room = kNoteFileNameMaxBytes > id.size() + 4 ? kNoteFileNameMaxBytes - id.size() - 4 : 0;
  // The limit is 236 bytes, so a 36-byte id leaves 236 - 36 - 4 = 196 for the slug, enough for 48
  // characters of 4 bytes (192). Only longer ids can bring a name here.
  if (kept.size() > room) {
    // The cut moves back to the first byte of a character. With room for 4 bytes and two
    // characters of 3 bytes, byte 4 is inside the second one, so the cut falls at 3.
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
    kept = kept.substr(0, end);
    while (kept.ends_with('_')) kept.remove_suffix(1);
    if (kept.empty()) return fmt::format("{}.md", id);
  }
  return fmt::format("{}_{}.md", id, kept);
}

fs::path notes_dir(const config::AppPaths& paths) { return paths.data_dir / "notes"; }

core::Result<fs::path> note_file_path(const config::AppPaths& paths, std::string_view file_name,
                                      std::string_view category) {
  if (!is_plain_name(file_name)) return std::unexpected(unsafe_path_error(file_name));
  if (!category.empty() && !is_plain_name(category)) return std::unexpected(unsafe_path_error(category));
  // As notes_dir(paths) / category / file_name, joined as text and parsed once.
  std::string text = paths.data_dir.native();
  // An empty data directory gets no slash, which would turn the relative "notes/" into a path from
  // the root.
  if (!text.empty() && text.back() != '/') text.push_back('/');
  text.append("notes/");
  if (!category.empty()) {
    text.append(category);
    text.push_back('/');
  }
  text.append(file_name);
  return fs::path(std::move(text));
}

bool same_file_path(const fs::path& a, const fs::path& b) {
  // Comparing the written forms first also covers files that do not exist yet, which canonical()
  // can't resolve.
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec;
  fs::path ca = fs::canonical(a, ec);
  if (ec) return false;
  fs::path cb = fs::canonical(b, ec);
  if (ec) return false;
  return ca == cb;
}

bool path_is_reportable(const fs::path& path) {
  std::error_code ec;
  // status() follows symbolic links, so a link whose target is missing counts as not there.
  fs::file_status st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

core::Status write_note_file(const fs::path& path, std::string_view content) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  // A new note file's temporary file is the only one a cut-short write leaves
  // for good (the next write of the same file removes the others): each new
  // note file clears those that killed writers left in its folder.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found)
    core::remove_stale_temp_files(path.parent_path(), ".md");
  return core::write_file_atomic(path, content);
}

core::Result<std::string> read_note_text(const fs::path& path) {
  auto text = core::read_regular_file(path);
  if (!text) return text;
  if (!core::is_valid_utf8(*text)) return std::unexpected(not_utf8_error());
  return text;
}

core::AppError not_utf8_error() { return core::app_error_io_text("stream did not contain valid UTF-8"); }

std::string first_usable_note_file_name(std::string_view name, const std::function<bool(const std::string&)>& usable) {
  std::string first(name);
  if (usable(first)) return first;
  std::string_view stem = name;
  if (stem.ends_with(".md")) stem.remove_suffix(3);
  // There is no last candidate: the loop ends only when `usable` accepts one. "a.md" is followed
  // by "a_2.md" and "a_3.md".
  for (unsigned n = 2;; ++n) {
    std::string candidate = fmt::format("{}_{}.md", stem, n);
    if (usable(candidate)) return candidate;
  }
}

// The name is found, not reserved: other writers must be kept out until the file is written, as
// add_note_version does with the store's lock.
std::string free_note_file_name(const fs::path& folder, std::string_view name, const fs::path& own) {
  return first_usable_note_file_name(name, [&](const std::string& candidate) {
    const fs::path p = folder / candidate;
    return !path_is_reportable(p) || (!own.empty() && same_file_path(p, own));
  });
}

}  // namespace zv::services
