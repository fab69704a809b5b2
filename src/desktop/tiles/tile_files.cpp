/*
 * Turns three small JSON files into sorted maps and back, and changes them under a lock. Text
 * passes through json::parse, map_of and a per-value reader inside read_map; the read functions
 * for windows and layers keep the error, while the parse and load functions turn it into an empty
 * map. Changes go through update_file, which loads, lets the caller's function edit the map, and
 * saves only when told to. A save function called alone replaces the file without looking at its
 * contents, so an edit of existing entries belongs in an update function.
 */
#include "desktop/tiles/tile_files.h"

#include "config/app_paths.h"
#include "config/data_dir_move.h"
#include "core/atomic_file.h"

namespace zv::desktop::tiles {

namespace {

// The map of the file's text under `key`, or why the text holds none.
json::Result<const json::Value*> map_of(const json::Value& root, std::string_view key) {
  // The pointer returned leads into `root`, which must outlive it. An absent key gives a null
  // pointer and counts as success, while {"windows": []} is an error because the key holds the
  // wrong type.
  if (root.is_object()) {
    const json::Value* map = root.find(key);
    if (map == nullptr) return nullptr;  // no map: empty
    if (!map->is_object()) return std::unexpected(json::invalid_type(*map, "a map"));
    return map;
  }
  // The array form has no key to check, so `key` plays no part here. An empty array or one of two
  // elements falls through to the error.
  if (root.is_array() && root.as_array().size() == 1) {
    const json::Value& map = root.as_array().front();
    if (!map.is_object()) return std::unexpected(json::invalid_type(map, "a map"));
    return &map;
  }
  return std::unexpected(json::invalid_type(root, "an object with the map, or an array holding it"));
}

// The match is exact and case-sensitive: the log name "Top" is not accepted.
std::optional<TileLayer> layer_from_word(std::string_view word) {
  if (word == "top") return TileLayer::top;
  if (word == "default") return TileLayer::default_layer;
  if (word == "bottom") return TileLayer::bottom;
  return std::nullopt;
}

// The one-key object form {"WORD": null}.
std::optional<TileLayer> layer_from_object(const json::Value& v) {
  // {"top": null} gives top; {"top": 1} or an object with a second key gives nothing.
  if (!v.is_object() || v.as_object().size() != 1) return std::nullopt;
  const json::Member& m = v.as_object().front();
  if (!m.value.is_null()) return std::nullopt;
  return layer_from_word(m.key);
}

// Booleans are taken only here, for stored files; read_tile_layer_argument refuses them.
std::optional<TileLayer> stored_layer(const json::Value& v) {
  if (v.is_string()) return layer_from_word(v.as_string());
  if (v.is_bool()) return v.as_bool() ? TileLayer::top : TileLayer::bottom;
  return layer_from_object(v);
}

json::Result<bool> read_open(const json::Value& v) { return json::read_bool(v); }

const json::RecordSpec<TileWindowRecord>& record_spec() {
  static const json::RecordSpec<TileWindowRecord> spec{
      "TileWindowRecord",
      {json::field_of<TileWindowRecord, bool>("isOpen", &TileWindowRecord::is_open, false, read_open),
       json::field_of<TileWindowRecord, WindowBounds>("expanded", &TileWindowRecord::expanded, true,
                                                      read_window_bounds),
       json::optional_field_of<TileWindowRecord, std::string>("noteId", &TileWindowRecord::note_id, json::read_string)},
      2};
  return spec;
}

std::filesystem::path file_in(const std::filesystem::path& dir, std::string_view name) {
  return dir / std::string(name);
}

// Read on the main thread whenever a tile opens, moves or changes layer: a
// pipe or a device in the file's place reads at once as an empty file.
std::string read_text(const std::filesystem::path& path) {
  // A failed read and an empty file look alike to the callers: empty text is not JSON, so the
  // parse functions make an empty map of it.
  auto text = core::read_regular_file(path);
  return text ? std::move(*text) : std::string();
}

// A change that waited for a move of the data directory is made in the folder
// the data now lives in, not in the emptied old one.
template <class Map, class Parse, class Save>
core::Status update_file(const std::filesystem::path& dir, std::string_view name, Parse parse, Save save,
                         const std::function<bool(Map&)>& change) {
  std::filesystem::path in = dir;
  // Each pass works on one folder. `guard` and `write` are locals of the pass, so a retry lets go
  // of the old folder's lock before it takes the new one's.
  for (;;) {
    auto path = file_in(in, name);
    // Taken before the read and held through the save; otherwise two updates could start from the
    // same old map and the later save would drop the earlier change.
    auto guard = core::lock_target(path);
    auto write = config::begin_data_dir_write(in);
    if (!write) {
      // Only the moved error leads to another pass. If the present folder cannot be resolved, or
      // has itself been moved away from, the error is returned instead of looping on a folder
      // already left.
      auto now = write.error().code == "dataDirMoved" ? tile_data_dir() : std::nullopt;
      if (!now || config::data_dir_moved_away(*now)) return std::unexpected(write.error());
      in = std::move(*now);
      continue;
    }
    // Read from `in`, not `dir`, and only once the write is admitted, so after a retry the change
    // is applied to what the new folder's file holds.
    Map map = parse(read_text(path));
    // Declining to write is a success, so the status does not tell a caller whether anything was
    // saved.
    if (!change(map)) return {};
    return save(in, map);
  }
}

}  // namespace

// These are the words layer_from_word accepts, so a saved layer reads back as itself; the two must
// change together.
std::string_view layer_word(TileLayer layer) {
  switch (layer) {
    case TileLayer::top:
      return "top";
    case TileLayer::bottom:
      return "bottom";
    case TileLayer::default_layer:
      break;
  }
  return "default";
}

std::string_view layer_log_name(TileLayer layer) {
  switch (layer) {
    case TileLayer::top:
      return "Top";
    case TileLayer::bottom:
      return "Bottom";
    case TileLayer::default_layer:
      break;
  }
  return "Default";
}

json::Result<TileLayer> read_tile_layer_argument(const json::Value& v) {
  std::optional<TileLayer> layer;
  if (v.is_string()) layer = layer_from_word(v.as_string());
  if (v.is_object()) layer = layer_from_object(v);
  if (!layer) {
    return std::unexpected(json::invalid_value(v, v.describe(), "one of `top`, `default`, `bottom`"));
  }
  return *layer;
}

// Each file is read whole: one value that is none of its forms makes the
// whole file unreadable, as text that is not JSON does.
template <class Map, class Read>
json::Result<Map> read_map(std::string_view text, std::string_view key, Read read) {
  // `map` below points into this value, so it has to stay in scope until the loop ends.
  auto root = json::parse(text);
  if (!root) return std::unexpected(root.error());
  auto map = map_of(*root, key);
  if (!map) return std::unexpected(map.error());
  Map out;
  // Must come before the dereference below: null is how map_of reports an object without the key.
  if (*map == nullptr) return out;
  for (const json::Member& m : (*map)->as_object()) {
    auto value = read(m.value);
    if (!value) return std::unexpected(value.error());
    out.insert_or_assign(m.key, std::move(*value));
  }
  return out;
}

json::Result<TileWindowMap> read_tile_windows(std::string_view text) {
  return read_map<TileWindowMap>(text, "windows",
                                 [](const json::Value& v) { return json::read_record(v, record_spec()); });
}

TileWindowMap parse_tile_windows(std::string_view text) { return read_tile_windows(text).value_or(TileWindowMap{}); }

bool is_capsule_label(std::string_view label) {
  constexpr std::string_view tile = "tile-", notepad = "notepad-";
  return (label.starts_with(tile) && label.size() > tile.size()) ||
         (label.starts_with(notepad) && label.size() > notepad.size());
}

TileCapsuleMap parse_tile_capsules(std::string_view text) {
  auto read = read_map<TileCapsuleMap>(text, "capsules", [](const json::Value& v) { return json::read_bool(v); });
  if (!read) return {};
  // Runs after the whole file was read, so a non-boolean under a label that cannot fold still
  // empties the result. update_tile_capsules loads through here too, so the labels dropped are
  // gone from the file after its next write.
  std::erase_if(*read, [](const auto& entry) { return !is_capsule_label(entry.first); });
  return std::move(*read);
}

json::Result<TileLayerMap> read_tile_layers(std::string_view text) {
  return read_map<TileLayerMap>(text, "layers", [](const json::Value& v) -> json::Result<TileLayer> {
    if (auto layer = stored_layer(v)) return *layer;
    return std::unexpected(json::invalid_value(v, v.describe(), "one of `top`, `default`, `bottom` or a boolean"));
  });
}

TileLayerMap parse_tile_layers(std::string_view text) { return read_tile_layers(text).value_or(TileLayerMap{}); }

// Nothing means no objection, which covers other files as well as readable layers. The path is
// compared whole, so the file name behind a folder prefix is not matched.
std::optional<std::string> TileLayersFileReader::unreadable(std::string_view path, std::string_view text) const {
  if (path != kTileLayersFile) return std::nullopt;
  if (auto read = read_tile_layers(text); !read) return read.error().to_string();
  return std::nullopt;
}

// No lock is taken here, so the map may be out of date once returned; use it for looking, and
// update_tile_windows for changing.
TileWindowMap load_tile_windows(const std::filesystem::path& data_dir) {
  return parse_tile_windows(read_text(file_in(data_dir, kTileWindowsFile)));
}

TileCapsuleMap load_tile_capsules(const std::filesystem::path& data_dir) {
  return parse_tile_capsules(read_text(file_in(data_dir, kTileCapsulesFile)));
}

TileLayerMap load_tile_layers(const std::filesystem::path& data_dir) {
  return parse_tile_layers(read_text(file_in(data_dir, kTileLayersFile)));
}

namespace {

// Gives write_json a type of its own per file, which selects the root key. It holds only a
// reference, so the map must live until the write is done; the save functions use it within a
// single call.
struct WindowsDoc {
  const TileWindowMap& map;
};
struct CapsulesDoc {
  const TileCapsuleMap& map;
};
struct LayersDoc {
  const TileLayerMap& map;
};

void write_json(json::Writer& w, const WindowsDoc& d) {
  w.begin_object().key("windows").begin_object();
  for (const auto& [label, r] : d.map) {
    w.key(label).begin_object().field("isOpen", r.is_open).field("expanded", r.expanded);
    // Left out rather than written as null when there is no note.
    if (r.note_id) w.field("noteId", *r.note_id);
    w.end_object();
  }
  w.end_object().end_object();
}

void write_json(json::Writer& w, const CapsulesDoc& d) {
  w.begin_object().key("capsules").begin_object();
  for (const auto& [label, collapsed] : d.map) w.field(label, collapsed);
  w.end_object().end_object();
}

void write_json(json::Writer& w, const LayersDoc& d) {
  w.begin_object().key("layers").begin_object();
  // The word is written whatever form was read, so an entry stored as true becomes "top" at the
  // next save.
  for (const auto& [key, layer] : d.map) w.field(key, layer_word(layer));
  w.end_object().end_object();
}

}  // namespace

core::Status save_tile_windows(const std::filesystem::path& data_dir, const TileWindowMap& windows) {
  return core::write_json_atomic(file_in(data_dir, kTileWindowsFile), WindowsDoc{windows});
}

core::Status save_tile_capsules(const std::filesystem::path& data_dir, const TileCapsuleMap& capsules) {
  return core::write_json_atomic(file_in(data_dir, kTileCapsulesFile), CapsulesDoc{capsules});
}

core::Status save_tile_layers(const std::filesystem::path& data_dir, const TileLayerMap& layers) {
  return core::write_json_atomic(file_in(data_dir, kTileLayersFile), LayersDoc{layers});
}

core::Status update_tile_windows(const std::filesystem::path& data_dir,
                                 const std::function<bool(TileWindowMap&)>& change) {
  // Given the parser that drops errors, so an unreadable file does not stop the change: it starts
  // from an empty map.
  return update_file<TileWindowMap>(data_dir, kTileWindowsFile, parse_tile_windows, save_tile_windows, change);
}

core::Status update_tile_capsules(const std::filesystem::path& data_dir,
                                  const std::function<bool(TileCapsuleMap&)>& change) {
  return update_file<TileCapsuleMap>(data_dir, kTileCapsulesFile, parse_tile_capsules, save_tile_capsules, change);
}

core::Status update_tile_layers(const std::filesystem::path& data_dir,
                                const std::function<bool(TileLayerMap&)>& change) {
  return update_file<TileLayerMap>(data_dir, kTileLayersFile, parse_tile_layers, save_tile_layers, change);
}

// Edits only the map; saving is up to the caller. A new record starts with `fallback`, which given
// bounds then replace. On an existing record an absent argument leaves the stored value alone, so
// a note id cannot be cleared through this call.
void upsert_tile_window_record(TileWindowMap& windows, std::string_view label, std::optional<WindowBounds> bounds,
                               const WindowBounds& fallback, std::optional<std::string> note_id) {
  auto it = windows.find(label);
  if (it == windows.end()) it = windows.emplace(std::string(label), TileWindowRecord{true, fallback, {}}).first;
  it->second.is_open = true;
  if (bounds) it->second.expanded = *bounds;
  if (note_id) it->second.note_id = std::move(note_id);
}

// Asks config at each call and keeps nothing here; update_file relies on that to learn where the
// data went after a move. The reason for a failure is dropped.
std::optional<std::filesystem::path> tile_data_dir() {
  auto paths = config::resolve_data_dir();
  if (!paths) return std::nullopt;
  return paths->data_dir;
}

}  // namespace zv::desktop::tiles
