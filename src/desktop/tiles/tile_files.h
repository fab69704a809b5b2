// The three tile files of the data directory and their records.
//
//   tile-windows.json   {"windows": {LABEL: {"isOpen", "expanded": WindowBounds, "noteId"?}}}
//   tile-capsules.json  {"capsules": {LABEL: bool}}             (keys ascending)
//   tile-layers.json    {"layers": {KEY: "top"|"default"|"bottom"}} (keys ascending)
//
// Readers accept each root as an object or as a one-element array holding the
// map, ignore other root keys, and treat a missing, unreadable or unparsable
// file as empty. A file is read whole: one bad entry (a record without
// `expanded`, a capsule value that is no boolean, a layer value that is none
// of the accepted forms) makes the whole file read as empty, so the next
// write holds only what the writer adds. Layer values also read in their
// older forms: true is top, false is bottom, {"WORD": null} is WORD.
// Writers replace the whole file through write_json_atomic; every
// read-modify-write below holds the file's lock (core::lock_target) across it.
// Any thread may call these functions.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json/json.h"
#include "desktop/window_bounds.h"
#include "services/sync/record_reader.h"

namespace zv::desktop::tiles {

enum class TileLayer { top = 0, default_layer = 1, bottom = 2 };

std::string_view layer_word(TileLayer layer);      // "top", "default", "bottom"
std::string_view layer_log_name(TileLayer layer);  // "Top", "Default", "Bottom"
// The command argument: the three words or the one-key object form.
json::Result<TileLayer> read_tile_layer_argument(const json::Value& v);

struct TileWindowRecord {
  bool is_open = false;
  WindowBounds expanded;
  // The note a note tile shows, as given (its label holds only the label-safe
  // form); absent in older files and for the todo tile and the calendar.
  std::optional<std::string> note_id;
  bool operator==(const TileWindowRecord&) const = default;
};

using TileWindowMap = std::map<std::string, TileWindowRecord, std::less<>>;
using TileCapsuleMap = std::map<std::string, bool, std::less<>>;
using TileLayerMap = std::map<std::string, TileLayer, std::less<>>;

inline constexpr std::string_view kTileWindowsFile = "tile-windows.json";
inline constexpr std::string_view kTileCapsulesFile = "tile-capsules.json";
inline constexpr std::string_view kTileLayersFile = "tile-layers.json";

// The windows that fold into capsules: tiles ("tile-" and more) and notepads
// ("notepad-" and more), whose tile view folds too. The capsule file's reader
// skips every other label, so a record of the main window never folds it.
bool is_capsule_label(std::string_view label);

// Parsers of the files' texts (what the loaders below use).
TileWindowMap parse_tile_windows(std::string_view text);
// tile-layers.json read whole, or why this build cannot read it.
json::Result<TileLayerMap> read_tile_layers(std::string_view text);

// The sync's question about a tile-layers.json from another device: a file
// this build would read as empty (a newer build's layer word, say) is held
// back, so that this device's next change of a layer does not send a file
// of that one entry over the other devices' layers.
class TileLayersFileReader : public sync::RecordFileReader {
 public:
  std::optional<std::string> unreadable(std::string_view path, std::string_view text) const override;
};
TileCapsuleMap parse_tile_capsules(std::string_view text);
TileLayerMap parse_tile_layers(std::string_view text);

TileWindowMap load_tile_windows(const std::filesystem::path& data_dir);
TileCapsuleMap load_tile_capsules(const std::filesystem::path& data_dir);
TileLayerMap load_tile_layers(const std::filesystem::path& data_dir);

core::Status save_tile_windows(const std::filesystem::path& data_dir, const TileWindowMap& windows);
core::Status save_tile_capsules(const std::filesystem::path& data_dir, const TileCapsuleMap& capsules);
core::Status save_tile_layers(const std::filesystem::path& data_dir, const TileLayerMap& layers);

// Read-modify-write of one file under its lock: `change` edits the loaded map
// and answers whether to write it back. A write failure is returned.
core::Status update_tile_windows(const std::filesystem::path& data_dir,
                                 const std::function<bool(TileWindowMap&)>& change);
core::Status update_tile_capsules(const std::filesystem::path& data_dir,
                                  const std::function<bool(TileCapsuleMap&)>& change);
core::Status update_tile_layers(const std::filesystem::path& data_dir,
                                const std::function<bool(TileLayerMap&)>& change);

// With bounds: the record becomes open with them. Without: an existing record
// only becomes open; a missing one is made open with `fallback`.
// A note id given is stored in the record.
void upsert_tile_window_record(TileWindowMap& windows, std::string_view label, std::optional<WindowBounds> bounds,
                               const WindowBounds& fallback, std::optional<std::string> note_id = std::nullopt);

// The data directory of this run, or nothing when it cannot be resolved.
std::optional<std::filesystem::path> tile_data_dir();

}  // namespace zv::desktop::tiles
