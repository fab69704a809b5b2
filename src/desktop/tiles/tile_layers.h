// Tile layers: a tile (note tile, todo tile, calendar window) sits above
// other windows (top), in the normal stacking (default) or below them
// (bottom). The layer of each key lives in tile-layers.json; applying it sets
// the window's keep-above / keep-below state (the window manager's
// _NET_WM_STATE_ABOVE / _BELOW), with a second pass 250 ms later for default
// and bottom. Each step of set_tile_layer and of the focus-tiles action is
// written to the layer log (layer_log.h). Failures are absorbed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/tiles/tile_files.h"
#include "platform/app_handle.h"

namespace zv::desktop::tiles {

// The stored layer of a key, default when none (or the file is unreadable).
TileLayer get_tile_layer(std::string_view key);

// Applies the layer to the tile window found for the key (the named window
// when it is a tile or a notepad, else "tile-" + label_safe_id(key), else the first tile whose label holds the
// key, else the only tile open) and stores it.
void set_tile_layer(platform::AppHandle& app, std::string_view note_id, TileLayer layer,
                    const std::optional<std::string>& window_label);

// The layer key of a tile label ("tile-calendar" gives "calendar-window").
std::string layer_key_for_label(std::string_view label);

// On focus: a tile stored as bottom is pushed down again.
void repush_focused_bottom_tile(platform::AppHandle& app, platform::Window& window);

// Whether the focus-tiles action brings this window forward.
bool tile_layer_passes_focus(std::string_view label, const TileLayerMap& layers);

// The focus-tiles action: raises and focuses every passing tile in label order.
void focus_open_surfaces(platform::AppHandle& app);

}  // namespace zv::desktop::tiles
