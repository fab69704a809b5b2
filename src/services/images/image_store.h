// The image store: note pictures under images/<note id>/ and window
// backgrounds under backgrounds/ of the data directory, plus the helpers that
// turn a file into a data URL and tell image files apart for sync.
//
// Pictures are written once under a fresh random name and never rewritten;
// the folders are the only record. The command-level functions take a
// PathsResolver so that they resolve the data directory at the same step as
// the command does (after their own argument checks); the command rows pass
// config::resolve_data_dir. Nothing here keeps state or takes a lock; any
// thread may call these functions.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "core/base64.h"
#include "core/json/json.h"

namespace zv::services {

using PathsResolver = std::function<core::Result<config::AppPaths>()>;

// ---- Note pictures ----

// Checks that the note is in the metadata index, that the extension (ASCII
// lower-cased) is png, jpg, jpeg, gif, webp, bmp or svg, writes the bytes to
// images/<note id>/<uuid>.<ext> and returns "images/<note id>/<file name>".
core::Result<std::string> save_note_image(const config::AppPaths& paths, std::string_view note_id,
                                          std::string_view bytes, std::string_view ext);

// The decoded request of images_save: either raw bytes with the headers
// x-note-id and x-image-ext, or a JSON object with noteId, ext and dataBase64.
// The raw form's picture is read where it lies, in the payload, which must
// outlive this value; the JSON form's is decoded into `decoded`.
struct ImageSavePayload {
  std::string note_id;
  std::string ext;
  const std::string* raw = nullptr;
  std::string decoded;
  std::string_view bytes() const { return raw != nullptr ? std::string_view(*raw) : std::string_view(decoded); }
};
core::Result<ImageSavePayload> decode_image_save_payload(const std::variant<json::Value, std::string>& payload,
                                                         const std::map<std::string, std::string>& headers);

// The readers decode_image_save_payload takes the request apart with, and the
// errors of images_save and copy_background_image (none carries details).
// The header's value; "invalidPayload" "missing {} header" when it is absent or
// holds a byte other than tab or 0x20..0x7E. Header names are lower case.
core::Result<std::string> read_request_header(const std::map<std::string, std::string>& headers, std::string_view name);
// The member's text, viewed where it lies in `payload`; "invalidPayload"
// "missing {} field" when it is absent or not a JSON string (also when
// `payload` is not an object).
core::Result<std::string_view> read_payload_string_field(const json::Value& payload, std::string_view key);
core::AppError invalid_base64_payload_error(std::string_view decoder_message);
// "path" "invalid destination path".
core::AppError invalid_destination_path_error();

// images_save: decode, resolve, save_note_image.
core::Result<std::string> images_save(const std::variant<json::Value, std::string>& payload,
                                      const std::map<std::string, std::string>& headers, const PathsResolver& resolve);
// images_save_from_path: reads the file first, then resolves and saves with the
// file's extension ("png" when it has none).
core::Result<std::string> images_save_from_path(std::string_view note_id, const std::string& file_path,
                                                const PathsResolver& resolve);
// The extension images_save_from_path stores a file under.
std::string image_extension_from_path(const std::filesystem::path& file_path);

// The file name that images_read reads from the note's folder, or
// "imageReadInvalid" when the note id or the name could leave that folder.
core::Result<std::string> check_image_read_request(std::string_view note_id, std::string_view relative_path);
// images_read: check, resolve, read images/<note id>/<last segment> whole.
core::Result<std::string> images_read(std::string_view note_id, std::string_view relative_path,
                                      const PathsResolver& resolve);
// The data directory as resolved ("path" "invalid data dir path" when not UTF-8).
core::Result<std::string> images_get_base_dir(const PathsResolver& resolve);

// ---- Backgrounds ----

// Reads the settings' backgroundImagePath (load_app_config in the command row).
using BackgroundPathReader = std::function<core::Result<std::string>(const config::AppPaths&)>;

// Copies the picture at the trimmed source path to backgrounds/bg-<uuid>.<ext>
// and returns the copy's full path. Only after the copy succeeded is the
// previous background removed, and only when its canonical path lies directly
// in backgrounds/, is named bg-<uuid>.<ext> and is not the source: no other
// file can be deleted through this command.
core::Result<std::string> copy_background_image(std::string_view source_path, const PathsResolver& resolve,
                                                const BackgroundPathReader& current_background);

// ---- Files as data ----

// "data:<mime>;base64,<bytes>" of any file, the MIME type by its extension.
core::Result<std::string> read_file_as_data_url(const std::string& path);
// MIME type of read_file_as_data_url for an ASCII lower-cased extension.
std::string_view data_url_mime_type(std::string_view lower_ext);

// Whether a synced path names an image file; false for an entry that carries a
// deletion mark.
bool is_image_extension(std::string_view relative_path, bool deleted);

using core::base64_decode;
using core::base64_encode;

// "unsupportedImageFormat" "不支持的图片格式: {}".
core::AppError unsupported_image_format_error(std::string_view lower_ext);

}  // namespace zv::services
