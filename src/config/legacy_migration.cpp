#include "config/legacy_migration.h"

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "config/app_config.h"
#include "config/relocation.h"
#include "core/atomic_file.h"
#include "core/json/json.h"
#include "core/paths.h"
#include "core/text/utf8.h"

namespace zv::config {

namespace fs = std::filesystem;

namespace {

struct IndexedNote {
  std::string id;
  std::string title;
  std::string file_name;
  std::string category;
};

// The leading fields of a note index entry as the notes store declares them
// (same keys, order, types and required flags), read by the same strict
// record reader: a repeated key, a wrong type or a missing name refuses the
// whole index. The store's full reader lives above this layer.
const json::RecordSpec<IndexedNote>& indexed_note_spec() {
  using N = IndexedNote;
  static const json::RecordSpec<N> spec{
      "NoteMetadata",
      {
          json::field_of<N, std::string>("id", &N::id, true, json::read_string),
          json::field_of<N, std::string>("title", &N::title, true, json::read_string),
          json::field_of<N, std::string>("fileName", &N::file_name, true, json::read_string),
          json::field_of<N, std::string>("category", &N::category, false, json::read_string),
      },
      3,
  };
  return spec;
}

struct LegacyIndex {
  std::vector<IndexedNote> notes;
};

const json::RecordSpec<LegacyIndex>& legacy_index_spec() {
  static const json::RecordSpec<LegacyIndex> spec{
      "MetadataFile",
      {
          json::FieldSpec<LegacyIndex>{
              "notes",
              [](const json::Value& v, LegacyIndex& index) -> std::expected<void, json::Error> {
                auto list = json::read_list(v, indexed_note_spec());
                if (!list) return std::unexpected(list.error());
                index.notes = std::move(*list);
                return {};
              },
              true},
      },
      1,
  };
  return spec;
}

// The entries of a legacy metadata.json (its "notes" array); nullopt when the index does not read that way. Entries
// whose file name or category could leave their folder are left out.
std::optional<std::vector<IndexedNote>> read_index_locations(const fs::path& file) {
  auto text = core::read_regular_file(file);
  if (!text || !core::is_valid_utf8(*text)) return std::nullopt;
  auto root = json::parse(*text);
  if (!root) return std::nullopt;
  auto index = json::read_record(*root, legacy_index_spec());
  if (!index) return std::nullopt;
  std::vector<IndexedNote> out;
  for (IndexedNote& note : index->notes) {
    if (!core::is_plain_name(note.file_name) || (!note.category.empty() && !core::is_plain_name(note.category)))
      continue;
    out.push_back(std::move(note));
  }
  return out;
}

bool is_regular_file_followed(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

// Flat layout: the note files lie in the root (and its category folders)
// and belong in root/notes.
void move_flat_notes(const fs::path& legacy_dir, const fs::path& root) {
  const fs::path notes = root / "notes";
  if (auto index = read_index_locations(legacy_dir / kMetadataFileName)) {
    for (const IndexedNote& note : *index) {
      if (note.category.empty()) {
        move_file_if_absent(root / note.file_name, notes / note.file_name);
      } else {
        move_file_if_absent(root / note.category / note.file_name, notes / note.category / note.file_name);
      }
    }
    return;
  }
  move_markdown_files(root, notes);
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code entry_ec;
    if (!fs::is_directory(it->status(entry_ec)) || entry_ec) continue;
    const std::string name = core::utf8_lossy(it->path().filename().native());
    if (name.starts_with('.') || name == "notes" || name == "images" || name == "updates" || name == "backgrounds") {
      continue;
    }
    move_markdown_files(it->path(), notes / it->path().filename());
  }
}

}  // namespace

void move_file_if_absent(const fs::path& source, const fs::path& target) {
  if (!is_regular_file_followed(source) || core::path_exists(target)) return;
  // A rename, else a copy under a hidden name that takes the target's name
  // only when whole: a copy that the disk or the process ending cut short
  // never passes for the moved note, which a later start would leave as it
  // is. The source goes once the copy is in place.
  (void)core::move_path(source, target);
}

void move_markdown_files(const fs::path& source_dir, const fs::path& target_dir) {
  std::error_code ec;
  fs::directory_iterator it(source_dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& p = it->path();
    if (p.extension() != ".md" || !is_regular_file_followed(p)) continue;
    move_file_if_absent(p, target_dir / p.filename());
  }
}

core::Status migrate_legacy_settings(const AppPaths& paths) {
  const fs::path config_file = paths.config_dir / kConfigFileName;
  if (core::path_exists(config_file)) return {};

  std::optional<fs::path> legacy_dir;
  for (const fs::path& candidate : legacy_settings_dirs()) {
    if (core::path_exists(candidate / kConfigFileName)) {
      legacy_dir = candidate;
      break;
    }
  }
  if (!legacy_dir) return {};

  fmt::print(stderr, "migrating config from {} to {}\n", core::path_text(*legacy_dir),
             core::path_text(paths.config_dir));

  // Read at the first start, from among the user's documents: a pipe or a
  // device in its place is refused at once.
  auto text = core::read_regular_file(*legacy_dir / kConfigFileName);
  if (!text) return std::unexpected(text.error());
  if (!core::is_valid_utf8(*text))
    return std::unexpected(core::app_error_io_text("stream did not contain valid UTF-8"));
  auto parsed = parse_app_config(*text);
  if (!parsed) return std::unexpected(core::app_error_from_json(parsed.error()));
  AppConfig config = std::move(*parsed);

  const fs::path root = config.notes_dir ? data_dir_from_notes_dir(*config.notes_dir) : *legacy_dir;
  const bool flat_layout = config.notes_dir && core::paths_equal(root, fs::path(*config.notes_dir));
  if (flat_layout) move_flat_notes(*legacy_dir, root);

  if (!core::paths_equal(root, *legacy_dir)) {
    for (std::string_view name : {"metadata.json", "images", "backgrounds"}) {
      const fs::path from = *legacy_dir / name;
      const fs::path to = root / name;
      if (!core::path_exists(from) || core::path_exists(to)) continue;
      if (auto moved = core::move_path(from, to); !moved) {
        fmt::print(stderr, "failed to migrate legacy {} from {} to {}: {}\n", name, core::path_text(*legacy_dir),
                   core::path_text(root), moved.error().message);
      }
    }
  }

  config.background_image_path = rebase_path_text(config.background_image_path, *legacy_dir, root);
  config.data_dir = core::path_text(root);
  config.notes_dir.reset();
  config.last_known_base_dir.reset();

  std::error_code ec;
  fs::create_directories(paths.config_dir, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  if (auto written = core::write_json_atomic(config_file, config); !written) return written;

  const fs::path marker = *legacy_dir / kShortcutMarkerName;
  if (core::path_exists(marker)) {
    (void)core::copy_regular_file(marker, paths.config_dir / kShortcutMarkerName);
  }
  return {};
}

}  // namespace zv::config
