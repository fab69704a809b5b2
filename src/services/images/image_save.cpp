#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "config/data_dir_move.h"
#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/paths.h"
#include "core/text/ascii.h"
#include "services/images/image_store.h"
#include "services/notes/files.h"
#include "services/notes/ops.h"
#include "services/notes/records.h"
#include "services/notes/store.h"

namespace zv::services {
using core::Result;

namespace {

constexpr std::array<std::string_view, 7> kNoteImageExtensions{"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"};

}  // namespace

Result<std::string> save_note_image(const config::AppPaths& paths, std::string_view note_id, std::string_view bytes,
                                    std::string_view ext) {
  // Index entries also arrive by sync; one whose id is not a plain folder name
  // must not steer the write out of images/.
  if (!is_plain_name(note_id)) return std::unexpected(note_not_found_error(note_id));
  if (auto ready = ensure_notes_store(paths); !ready) return std::unexpected(ready.error());
  if (auto note = find_note_metadata(paths, note_id); !note) return std::unexpected(note.error());

  const std::string lower = core::ascii_lower(ext);
  if (std::find(kNoteImageExtensions.begin(), kNoteImageExtensions.end(), lower) == kNoteImageExtensions.end()) {
    return std::unexpected(unsupported_image_format_error(lower));
  }
  const std::filesystem::path folder = paths.data_dir / "images" / std::string(note_id);
  const std::string file_name = fmt::format("{}.{}", core::new_uuid_v4(), lower);
  auto guard = core::lock_target(folder / file_name);
  auto write = config::begin_data_dir_write(paths.data_dir);
  if (!write) return std::unexpected(write.error());
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  // A note folder that is a link out of images/ is none of the store's: a
  // picture written there would lie outside and never be read back or shown.
  std::error_code root_ec;
  const std::filesystem::path real_folder = std::filesystem::canonical(folder, ec);
  const std::filesystem::path root = std::filesystem::canonical(paths.data_dir / "images", root_ec);
  if (ec || root_ec || !core::path_is_inside(real_folder, root)) {
    return std::unexpected(core::new_app_error("imageReadInvalid", "图片路径不正确"));
  }
  // Each picture has a name of its own that no later save writes again: the
  // part of one whose save was killed goes with the next save into the folder.
  core::remove_stale_temp_files(folder, "");
  if (auto written = core::write_file_atomic(folder / file_name, bytes); !written) {
    return std::unexpected(written.error());
  }
  return fmt::format("images/{}/{}", note_id, file_name);
}

Result<std::string> images_save(const std::variant<json::Value, std::string>& payload,
                                const std::map<std::string, std::string>& headers, const PathsResolver& resolve) {
  auto decoded = decode_image_save_payload(payload, headers);
  if (!decoded) return std::unexpected(decoded.error());
  auto paths = resolve();
  if (!paths) return std::unexpected(paths.error());
  return save_note_image(*paths, decoded->note_id, decoded->bytes(), decoded->ext);
}

Result<std::string> images_save_from_path(std::string_view note_id, const std::string& file_path,
                                          const PathsResolver& resolve) {
  auto bytes = core::read_regular_file(file_path);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string ext = image_extension_from_path(file_path);
  auto paths = resolve();
  if (!paths) return std::unexpected(paths.error());
  return save_note_image(*paths, note_id, *bytes, ext);
}

}  // namespace zv::services
