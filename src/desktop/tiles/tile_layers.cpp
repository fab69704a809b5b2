/*
 * Keeps the stacking of tile windows in step with the layer stored for their key. set_tile_layer
 * looks for the window, applies the layer and then stores it, while repush_focused_bottom_tile and
 * focus_open_surfaces read the stored layers back. Windows are found by label and layers by key,
 * and layer_key_for_label leads from the first to the second. Results of the window calls that
 * change stacking or focus are dropped, so one that fails does not stop the steps after it.
 */
#include "desktop/tiles/tile_layers.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "desktop/tiles/layer_log.h"
#include "desktop/tiles/tile_files.h"
#include "desktop/window_bounds.h"

namespace zv::desktop::tiles {

namespace {

// The opposite state is cleared before the wanted one is set, so a change between top and bottom
// does not ask for both at once.
void apply_layer(platform::Window& w, TileLayer layer) {
  switch (layer) {
    case TileLayer::top:
      (void)w.set_always_on_bottom(false);
      (void)w.set_always_on_top(true);
      break;
    case TileLayer::default_layer:
      (void)w.set_always_on_top(false);
      (void)w.set_always_on_bottom(false);
      break;
    case TileLayer::bottom:
      (void)w.set_always_on_top(false);
      (void)w.set_always_on_bottom(true);
      break;
  }
}

// Returns at once when one of the two exact labels is open; the looser search and its log line
// come only after both have failed. The result is null when nothing fits.
std::shared_ptr<platform::Window> find_target(platform::AppHandle& app, std::string_view note_id,
                                              const std::optional<std::string>& window_label,
                                              const std::string& tile_label) {
  std::shared_ptr<platform::Window> w;
  // The label comes from a page: only a tile or a notepad is taken at its word.
  if (window_label && is_capsule_label(*window_label)) w = app.windows().get(*window_label);
  if (!w) w = app.windows().get(tile_label);
  if (w) return w;
  std::vector<std::string> labels = app.windows().labels();
  std::vector<std::string> tiles;
  for (const auto& l : labels) {
    if (l.starts_with("tile-")) tiles.push_back(l);
  }
  for (const auto& l : tiles) {
    // This is a substring match and the first hit ends the search: id "12" also fits "tile-123".
    if (l.find(note_id) != std::string::npos) {
      w = app.windows().get(l);
      break;
    }
  }
  if (!w && tiles.size() == 1) w = app.windows().get(tiles.front());
  std::string all;
  for (const auto& l : labels) all += (all.empty() ? "" : " | ") + l;
  append_layer_log(fmt::format("  兜底后={}；现有窗口标签: [{}]", w ? "已找到" : "仍无", all));
  return w;
}

}  // namespace

// Loads the stored map on each call. Code that asks for many labels, as focus_open_surfaces does,
// loads it once and passes it on.
TileLayer get_tile_layer(std::string_view key) {
  auto dir = tile_data_dir();
  if (!dir) return TileLayer::default_layer;
  auto layers = load_tile_layers(*dir);
  auto it = layers.find(key);
  return it == layers.end() ? TileLayer::default_layer : it->second;
}

std::string layer_key_for_label(std::string_view label) {
  if (label == "tile-calendar") return "calendar-window";
  if (label.starts_with("tile-")) label.remove_prefix(5);
  return std::string(label);
}

// The layer is stored even when no window was found, so it can take effect when the tile is next
// opened.
void set_tile_layer(platform::AppHandle& app, std::string_view note_id, TileLayer layer,
                    const std::optional<std::string>& window_label) {
  const std::string tile_label = "tile-" + label_safe_id(note_id);
  append_layer_log(fmt::format("--- set_tile_layer note={} layer={} 请求窗口={} tile标签={}", note_id,
                               layer_log_name(layer), debug_optional(window_label), tile_label));
  auto w = find_target(app, note_id, window_label, tile_label);
  if (!w) {
    append_layer_log("  ✗ 没找到目标窗口（命令等于空转）");
  } else {
    append_layer_log("  ✔ 已定位目标窗口");
    apply_layer(*w, layer);
    // Keep-above is read back from the window, and a failed query is logged as false; keep-below
    // in the same line is only what was asked for.
    auto above = w->is_always_on_top();
    append_layer_log(fmt::format("  {}: keep_above={} keep_below={}",
                                 layer == TileLayer::top      ? "置顶"
                                 : layer == TileLayer::bottom ? "置底"
                                                              : "默认",
                                 above && *above, layer == TileLayer::bottom));
    if (layer == TileLayer::top) {
      (void)w->set_focus();
    } else {
      // The task holds its own share of the window, so the object still exists when the delay is
      // over, even if the tile was closed meanwhile.
      app.main_thread().post_after(std::chrono::milliseconds(250), [w, layer] { apply_layer(*w, layer); });
    }
  }
  auto dir = tile_data_dir();
  if (!dir) return;
  (void)update_tile_layers(*dir, [&](TileLayerMap& m) {
    m.insert_or_assign(std::string(note_id), layer);
    return true;
  });
}

// Goes by the stored layer, not by the window's present state, and does the bottom case of
// apply_layer once, without a delayed pass.
void repush_focused_bottom_tile(platform::AppHandle&, platform::Window& window) {
  if (get_tile_layer(layer_key_for_label(window.label())) != TileLayer::bottom) return;
  (void)window.set_always_on_top(false);
  (void)window.set_always_on_bottom(true);
  append_layer_log("  焦点事件：按持久化设置重新压到底");
}

bool tile_layer_passes_focus(std::string_view label, const TileLayerMap& layers) {
  if (label.size() <= 4 || !label.starts_with("tile-")) return false;
  while (label.starts_with("tile-")) label.remove_prefix(5);
  // The calendar passes whatever layer is stored for it; another tile is held back only by a
  // stored bottom layer, and one without an entry passes.
  if (label == "calendar") return true;
  auto it = layers.find(label);
  return it == layers.end() || it->second != TileLayer::bottom;
}

void focus_open_surfaces(platform::AppHandle& app) {
  auto dir = tile_data_dir();
  TileLayerMap layers = dir ? load_tile_layers(*dir) : TileLayerMap{};
  std::vector<std::string> kept;
  for (const auto& l : app.windows().labels()) {
    if (tile_layer_passes_focus(l, layers)) kept.push_back(l);
  }
  // The order decides the outcome: each window is raised and focused in turn, so the last label in
  // the sort is the last to ask for the focus.
  std::sort(kept.begin(), kept.end());
  for (const auto& l : kept) {
    auto w = app.windows().get(l);
    // A window can be gone since the labels were listed. It is passed over here but still counted
    // in the log line.
    if (!w) continue;
    (void)w->show_inactive();
    (void)w->raise();
    (void)w->set_focus();
  }
  std::string list;
  for (const auto& l : kept) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", l);
  append_layer_log(fmt::format("--- focus_open_surfaces 调出 {} 个窗口: [{}]", kept.size(), list));
}

}  // namespace zv::desktop::tiles
