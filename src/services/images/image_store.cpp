/*
 * Turns picture requests into checked values and into file operations under the data directory. A
 * request's text or source is checked first, then the directory is resolved, and only then is a
 * path built there, so a bad request fails before the directory is looked up. Failures travel back
 * as core::Result errors, and the std::error_code overloads keep a missing file from throwing.
 * Replacing a background has the strictest order: the current setting is read, the new copy is
 * completed under its final name, and only then may the old file go.
 */
#include "services/images/image_store.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "config/data_dir_move.h"
#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/ids.h"
#include "core/paths.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace zv::services {
namespace fs = std::filesystem;
using core::AppError;
using core::Result;

namespace {

// The text after the last "." of the file name, as std::filesystem splits it:
// none for no dot or a leading dot only, empty for a trailing dot.
std::optional<std::string> file_extension(const fs::path& p) {
  const std::string ext = p.filename().extension().string();
  if (ext.empty()) return std::nullopt;
  // The extension still has its dot here, so there is a character to drop: "a.tar.gz" gives "gz",
  // and "photo." gives "" rather than nullopt.
  return ext.substr(1);
}

// A background that copy_background_image made: bg-<uuid>.<ext>.
bool is_background_file_name(const std::string& name) {
  constexpr std::string_view prefix = "bg-";
  constexpr std::size_t uuid_len = 36;
  // The 2 covers the dot and at least one extension character, so the shortest name accepted has 3
  // + 36 + 2 = 41 bytes. This also keeps the substr and the index 39 below in range.
  if (name.size() < prefix.size() + uuid_len + 2 || !name.starts_with(prefix)) return false;
  if (!core::is_uuid_text(std::string_view(name).substr(prefix.size(), uuid_len))) return false;
  // Index 39 must hold the dot and no other may follow from index 40 on: "bg-<uuid>.png" passes,
  // "bg-<uuid>.tar.gz" does not. An extension from file_extension holds no dot, so the names
  // copy_background_image makes fit.
  return name[prefix.size() + uuid_len] == '.' && name.find('.', prefix.size() + uuid_len + 1) == std::string::npos;
}

// Best effort: the new background is already in place, so a failed lookup or removal is dropped,
// not reported. `previous` comes from the settings and may name a file anywhere, so it has to pass
// the tests on its kind, folder and name before it is removed.
void remove_previous_background(const std::string& previous, const fs::path& backgrounds, const fs::path& source,
                                const fs::path& copy) {
  if (previous.empty()) return;
  std::error_code ec;
  const fs::path old = fs::canonical(fs::path(previous), ec);
  if (ec || !fs::is_regular_file(old, ec)) return;
  const fs::path folder = fs::canonical(backgrounds, ec);
  // Both paths are canonical, so links and ".." cannot make equal folders look different.
  // Comparing the parent, not a prefix, leaves files in subfolders alone.
  if (ec || old.parent_path() != folder || !is_background_file_name(old.filename().string())) return;
  const fs::path src = fs::canonical(source, ec);
  // The user may pick the current background as the new source; that file is then kept.
  if (!ec && src == old) return;
  // On failure canonical() returns an empty path, which never equals `old`.
  if (fs::canonical(copy, ec) == old) return;
  fs::remove(old, ec);
}

}  // namespace

AppError unsupported_image_format_error(std::string_view lower_ext) {
  return core::new_app_error("unsupportedImageFormat", fmt::format("不支持的图片格式: {}", lower_ext));
}

Result<std::string> read_request_header(const std::map<std::string, std::string>& headers, std::string_view name) {
  const auto missing = [&] {
    return std::unexpected(core::new_app_error("invalidPayload", fmt::format("missing {} header", name)));
  };
  const auto it = headers.find(std::string(name));
  if (it == headers.end()) return missing();
  for (const char ch : it->second) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up, as in UTF-8 text beyond ASCII, exceed 0x7E, so such a value is reported
    // as missing, as are line breaks and DEL. An empty value passes.
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return missing();
  }
  return it->second;
}

Result<std::string_view> read_payload_string_field(const json::Value& payload, std::string_view key) {
  const json::Value* v = payload.is_object() ? payload.find(key) : nullptr;
  if (!v || !v->is_string()) {
    return std::unexpected(core::new_app_error("invalidPayload", fmt::format("missing {} field", key)));
  }
  return v->as_string();
}

AppError invalid_base64_payload_error(std::string_view decoder_message) {
  return core::new_app_error("invalidPayload", fmt::format("invalid base64 image payload: {}", decoder_message));
}

AppError invalid_destination_path_error() { return core::new_app_error("path", "invalid destination path"); }

Result<ImageSavePayload> decode_image_save_payload(const std::variant<json::Value, std::string>& payload,
                                                   const std::map<std::string, std::string>& headers) {
  ImageSavePayload out;
  if (const auto* raw = std::get_if<std::string>(&payload)) {
    auto note_id = read_request_header(headers, "x-note-id");
    if (!note_id) return std::unexpected(note_id.error());
    auto ext = read_request_header(headers, "x-image-ext");
    if (!ext) return std::unexpected(ext.error());
    out.note_id = std::move(*note_id);
    out.ext = std::move(*ext);
    // Only the address is kept, so a large picture is not copied. An empty body still gives a
    // non-null pointer, and bytes() then returns the empty raw text, not `decoded`.
    out.raw = raw;
    return out;
  }
  const json::Value& body = std::get<json::Value>(payload);
  auto note_id = read_payload_string_field(body, "noteId");
  if (!note_id) return std::unexpected(note_id.error());
  auto ext = read_payload_string_field(body, "ext");
  if (!ext) return std::unexpected(ext.error());
  auto data = read_payload_string_field(body, "dataBase64");
  if (!data) return std::unexpected(data.error());
  // Decoded last, so a missing field is reported before any base64 error.
  auto bytes = base64_decode(*data);
  if (!bytes) return std::unexpected(invalid_base64_payload_error(bytes.error()));
  // The fields are views into the payload; copying them frees this form of the result from the
  // payload's lifetime.
  out.note_id = std::string(*note_id);
  out.ext = std::string(*ext);
  out.decoded = std::move(*bytes);
  return out;
}

std::string image_extension_from_path(const fs::path& file_path) {
  const std::optional<std::string> ext = file_extension(file_path);
  if (!ext) return "png";
  if (!core::is_valid_utf8(*ext)) return "png";
  return *ext;
}

// Only the last segment of the path counts, with "\" read as "/": both "images/n1/a.png" and
// "images\n1\a.png" give "a.png". The folder comes from `note_id` alone, so other folders named in
// the path have no effect.
Result<std::string> check_image_read_request(std::string_view note_id, std::string_view relative_path) {
  std::string normalised(relative_path);
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  const std::size_t slash = normalised.rfind('/');
  std::string file_name = slash == std::string::npos ? normalised : normalised.substr(slash + 1);
  // A path ending in a slash leaves an empty name. ".." is refused anywhere, so "a..b.png" fails
  // too.
  const bool bad_name = file_name.empty() || file_name.find("..") != std::string::npos;
  // The id must be one folder name; "." would mean images/ itself.
  const bool bad_note = note_id.empty() || note_id.find('/') != std::string_view::npos ||
                        note_id.find('\\') != std::string_view::npos || note_id == "." ||
                        note_id.find("..") != std::string_view::npos;
  if (bad_name || bad_note) return std::unexpected(core::new_app_error("imageReadInvalid", "图片路径不正确"));
  return file_name;
}

Result<std::string> images_read(std::string_view note_id, std::string_view relative_path,
                                const PathsResolver& resolve) {
  auto file_name = check_image_read_request(note_id, relative_path);
  if (!file_name) return std::unexpected(file_name.error());
  auto paths = resolve();
  if (!paths) return std::unexpected(paths.error());
  const fs::path images = paths->data_dir / "images";
  const fs::path file = images / std::string(note_id) / *file_name;
  // The file that links lead to is read only when it lies inside images/, as
  // the picture scheme serves it; that file itself is read, so the check and
  // the read agree. A missing one is the read's error.
  std::error_code ec;
  const fs::path target = fs::canonical(file, ec);
  if (!ec) {
    const fs::path root = fs::canonical(images, ec);
    if (ec || !core::path_is_inside(target, root)) {
      return std::unexpected(core::new_app_error("imageReadInvalid", "图片路径不正确"));
    }
  }
  // A synchronous command: a pipe or device in the picture's place is refused, never waited for.
  return core::read_regular_file(ec ? file : target);
}

Result<std::string> images_get_base_dir(const PathsResolver& resolve) {
  auto paths = resolve();
  if (!paths) return std::unexpected(paths.error());
  std::string text = paths->data_dir.string();
  if (!core::is_valid_utf8(text)) return std::unexpected(core::new_app_error("path", "invalid data dir path"));
  return text;
}

Result<std::string> copy_background_image(std::string_view source_path, const PathsResolver& resolve,
                                          const BackgroundPathReader& current_background) {
  const fs::path source{std::string(core::trim_unicode_whitespace(source_path))};
  std::error_code ec;
  if (source.empty() || !fs::is_regular_file(source, ec)) {
    return std::unexpected(core::new_app_error("invalidSource", "background image source not found"));
  }
  auto paths = resolve();
  if (!paths) return std::unexpected(paths.error());
  const fs::path backgrounds = paths->data_dir / "backgrounds";
  // `write` lives until the function returns, so it spans the folder's creation, the copy and the
  // removal of the old background.
  auto write = config::begin_data_dir_write(paths->data_dir);
  if (!write) return std::unexpected(write.error());
  fs::create_directories(backgrounds, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  // Read before the copy, so that unreadable settings end the command with no new picture left
  // behind.
  auto previous = current_background(*paths);
  if (!previous) return std::unexpected(previous.error());

  std::string ext = file_extension(source).value_or("");
  // "photo" and "photo." both end up as "png" here, so the new name always has an extension, as
  // is_background_file_name requires.
  if (ext.empty() || !core::is_valid_utf8(ext)) ext = "png";
  const fs::path destination = backgrounds / fmt::format("bg-{}.{}", core::new_uuid_v4(), ext);
  std::string destination_text = destination.string();
  if (!core::is_valid_utf8(destination_text)) return std::unexpected(invalid_destination_path_error());
  // The copy is made under a temporary name and takes its own only when
  // whole: a part that a full disk or the process ending left under the name
  // would pass for a picture. A part a killed copy left goes with the next
  // copy. The copy keeps the system's own error, so that a full disk says so.
  core::remove_stale_temp_files(backgrounds, "");
  const fs::path part = core::temp_path_beside(destination);
  std::error_code copy_ec = core::copy_regular_file(source, part);
  // Runs only after a whole copy and reports into the same code, so one test below covers both
  // steps.
  if (!copy_ec) fs::rename(part, destination, copy_ec);
  if (copy_ec) {
    // A copy that the disk cut short is no picture: its part goes, and the
    // current background stays.
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(core::app_error_from_io(copy_ec));
  }
  remove_previous_background(*previous, backgrounds, source, destination);
  return destination_text;
}

std::string_view data_url_mime_type(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"heic", "image/heic"},
      {"heif", "image/heif"},
      {"avif", "image/avif"},
  }};
  // The match is exact, so callers lower-case first: "PNG" would fall through to the generic type.
  for (const auto& [e, mime] : kTypes) {
    if (e == ext) return mime;
  }
  return "application/octet-stream";
}

Result<std::string> read_file_as_data_url(const std::string& path) {
  auto bytes = core::read_regular_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  // "A.JPG" becomes "jpg" and yields "data:image/jpeg;base64,...". No extension and a trailing dot
  // both become "", which gets the generic type.
  const std::string ext = core::ascii_lower(file_extension(path).value_or(""));
  return fmt::format("data:{};base64,{}", data_url_mime_type(ext), base64_encode(*bytes));
}

bool is_image_extension(std::string_view relative_path, bool deleted) {
  if (deleted) return false;
  const std::string lower = core::ascii_lower(relative_path);
  // The shortest suffix has four characters, so nothing shorter can match.
  if (lower.size() <= 3) return false;
  // Wider than the table in data_url_mime_type: .ico, .tif and .tiff count as images here but get
  // the generic type there. The dot is part of each suffix, so "notepng" does not match.
  static constexpr std::array<std::string_view, 13> kSuffixes{
      ".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg", ".heic", ".heif", ".avif", ".ico", ".tif", ".tiff"};
  return std::any_of(kSuffixes.begin(), kSuffixes.end(), [&](std::string_view s) { return lower.ends_with(s); });
}

}  // namespace zv::services
