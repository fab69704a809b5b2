#include "desktop/tiles/tile_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "config/app_paths.h"
#include "config/settings_file.h"
#include "core/log.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/shell_state.h"
#include "desktop/tiles/capsules.h"
#include "desktop/tiles/layer_log.h"
#include "desktop/tiles/tile_geometry.h"
#include "desktop/tiles/tile_layers.h"
#include "desktop/windows/note_window_close.h"
#include "desktop/windows/window_factory.h"
#include "services/notes/ops.h"

namespace zv::desktop::tiles {

namespace {

// A failed query counts as having no monitor, which the placement functions accept.
std::optional<platform::Monitor> primary_monitor(platform::AppHandle& app) {
  auto m = app.windows().primary_monitor();
  if (!m) return std::nullopt;
  return *m;
}

// Falls back to 1.0 for a failed query or a scale that is not positive, so that callers can divide
// by the result.
double scale_of(platform::Window& w) {
  auto s = w.scale_factor();
  return s && *s > 0 ? *s : 1.0;
}

// Answers from the stored map alone; a missing directory or record means unfolded.
// is_capsule_collapsed adds the running state to this.
bool stored_folded(std::string_view label) {
  auto dir = tile_data_dir();
  if (!dir) return false;
  auto capsules = load_tile_capsules(*dir);
  auto it = capsules.find(label);
  return it != capsules.end() && it->second;
}

// A failed write is logged and goes no further: opening or closing a tile does not fail because
// its layout could not be stored.
void persist(const core::Status& st) {
  if (!st) core::log_line("failed to persist tile window layout: " + core::to_string(st.error()));
}

core::Result<std::string> open_tile(platform::AppHandle& app, const std::string& label, std::string url,
                                    std::string_view layer_key, std::optional<WindowBounds> bounds) {
  SurfaceSize size = surface_size_for(app, label);
  auto primary = primary_monitor(app);
  // The open tiles are measured before the new window is made, so that a new tile is not compared
  // with itself.
  auto tiles = open_tile_rects(app);
  std::optional<WindowBounds> rect = bounds;
  if (!rect) rect = default_tile_rect(primary, {size.width, size.height}, tiles);
  // Bounds handed in are checked against the open tiles too, so a restored tile can end up lower
  // than it was recorded. Without bounds and without a monitor the rectangle stays empty and the
  // spec carries only the size.
  if (rect) rect = avoid_tile_overlap(*rect, tiles, primary);
  auto opened = windows::ensure_window(
      app, label, surface_window_spec(label, std::move(url), windows::WindowKind::tile, size, layer_key, rect));
  if (opened) note_tile_layout_change(app);
  return opened;
}

}  // namespace

// The width, height and minimums are logical, while the rectangle, when there is one, is in
// physical pixels. The layer and the fold are read from the stored maps, the first by layer key
// and the second by window label.
windows::WindowSpec surface_window_spec(std::string_view label, std::string url, windows::WindowKind kind,
                                        const SurfaceSize& size, std::string_view layer_key,
                                        std::optional<WindowBounds> rect) {
  windows::WindowSpec spec;
  spec.url = std::move(url);
  spec.title = std::string(windows::window_title(kind, windows::settings_language()));
  spec.width = size.width;
  spec.height = size.height;
  spec.min_width = size.min_width;
  spec.min_height = size.min_height;
  spec.rect = rect;
  spec.decorations = false;
  // Only the top layer is expressed in the spec; default and bottom look the same here.
  spec.always_on_top = get_tile_layer(layer_key) == TileLayer::top;
  spec.shadow = false;
  spec.skip_taskbar = true;
  spec.inject_capsule_script = stored_folded(label);
  return spec;
}

std::string note_tile_label(std::string_view note_id) { return "tile-" + label_safe_id(note_id); }

std::vector<std::string> open_note_tile_ids(platform::AppHandle& app) {
  auto state = app.state<DesktopState>();
  std::vector<std::string> ids;
  for (const std::string& label : app.windows().labels()) {
    if (!label.starts_with("tile-") || label.size() <= 5 || label == "tile-todo" || label == "tile-calendar") continue;
    // The label is built with label_safe_id and need not contain the id as it was, so the id
    // remembered when the tile was opened comes first and the label's tail is the substitute.
    std::optional<std::string> note = state ? state->tile_note(label) : std::nullopt;
    ids.push_back(note.value_or(label.substr(5)));
  }
  return ids;
}

std::string surface_kind_for_label(std::string_view label) {
  if (label == "tile-todo") return "todoTile";
  if (label == "tile-calendar") return "calendar";
  return "noteTile";
}

// Sources are tried in order: a focused open surface of the same kind, the first visible one, the
// size stored for the kind, for note tiles the general surface size, and last the defaults of
// SurfaceSize. With remembering switched off or no settings, the defaults are returned at once.
SurfaceSize surface_size_for(platform::AppHandle& app, std::string_view label) {
  SurfaceSize out;
  auto cfg = config::config_get();
  if (!cfg || !cfg->remember_surface_size) return out;
  const std::string kind = surface_kind_for_label(label);
  auto state = app.state<DesktopState>();
  std::optional<std::pair<double, double>> found;
  for (const std::string& l : app.windows().labels()) {
    if (!l.starts_with("notepad-") && !l.starts_with("tile-")) continue;
    if (surface_kind_for_label(l) != kind) continue;
    // A capsule is a bar at the screen's edge, not a size for a tile.
    if (state && state->capsule_state(l)) continue;
    auto w = app.windows().get(l);
    if (!w) continue;
    auto visible = w->is_visible();
    if (!visible || !*visible) continue;
    auto inner = w->inner_size();
    if (!inner) break;
    double s = scale_of(*w);
    // The window reports physical pixels and the spec wants logical ones: 600 px at scale 1.5
    // gives 400.
    double lw = inner->width / s, lh = inner->height / s;
    if (!(lw > 0 && lh > 0)) continue;
    auto focused = w->is_focused();
    if (focused && *focused) {
      found = {lw, lh};
      break;
    }
    // The first visible surface is only held in reserve; the loop goes on in case a later one has
    // the focus.
    if (!found) found = {lw, lh};
  }
  // Sizes taken over from a window or from the settings are raised to at least 220 on each side;
  // the defaults are left as they are.
  auto raise = [](double v) { return std::max(v, 220.0); };
  if (found) {
    out.width = raise(found->first);
    out.height = raise(found->second);
  } else if (auto it = cfg->surface_sizes.find(kind); it != cfg->surface_sizes.end()) {
    out.width = raise(it->second.width);
    out.height = raise(it->second.height);
  } else if (kind == "noteTile" && cfg->surface_width && cfg->surface_height) {
    out.width = raise(*cfg->surface_width);
    out.height = raise(*cfg->surface_height);
  }
  return out;
}

// Collects the rectangles a new tile has to keep clear of. Hidden windows and capsules are left
// out since they do not take up a tile's place, and windows without the "tile-" prefix count when
// the state lists them as tile surfaces.
std::vector<WindowBounds> open_tile_rects(platform::AppHandle& app) {
  auto state = app.state<DesktopState>();
  std::vector<WindowBounds> out;
  for (const std::string& l : app.windows().labels()) {
    bool tile = l.starts_with("tile-") || (state && state->is_tile_surface(l));
    if (!tile) continue;
    if (state && state->capsule_state(l)) continue;
    auto w = app.windows().get(l);
    if (!w) continue;
    auto visible = w->is_visible();
    if (!visible || !*visible) continue;
    if (auto b = windows::outer_bounds(*w)) out.push_back(*b);
  }
  return out;
}

// The running state is asked first; the stored fold covers a tile that is folded on record while
// the state holds no capsule for it.
bool is_capsule_collapsed(platform::AppHandle& app, std::string_view label) {
  if (auto state = app.state<DesktopState>(); state && state->capsule_state(label)) return true;
  return stored_folded(label);
}

void drop_tile_capsule_record(std::string_view label) {
  auto dir = tile_data_dir();
  if (!dir) return;
  (void)update_tile_capsules(*dir, [&](TileCapsuleMap& m) {
    auto it = m.find(label);
    // False reports that the map was left as it was, true that it was changed; the other update
    // callbacks here answer in the same way.
    if (it == m.end()) return false;
    m.erase(it);
    return true;
  });
}

core::Result<std::string> open_note_tile(platform::AppHandle& app, std::string_view note_id,
                                         std::optional<WindowBounds> bounds, bool edit) {
  std::vector<std::pair<std::string, std::string>> params{{"noteId", std::string(note_id)}};
  if (edit) params.emplace_back("edit", "1");
  const std::string label = note_tile_label(note_id);
  // Remembered before the window opens, so that a layout record made afterwards finds the note id
  // for this label.
  if (auto state = app.state<DesktopState>()) state->remember_tile_note(label, note_id);
  // The layer is looked up under the note id itself, the key set_tile_layer stores it under, and
  // not under the label.
  return open_tile(app, label, page_address("tile", params), note_id, bounds);
}

core::Result<std::string> open_todo_tile(platform::AppHandle& app, std::optional<WindowBounds> bounds) {
  return open_tile(app, "tile-todo", page_address("tile", {{"todo", "1"}}), "todo", bounds);
}

namespace {

// The existence of the window decides, even if it is hidden. The result is true after opening and
// false after closing; a failure of either is passed on as an error.
core::Result<bool> toggle(platform::AppHandle& app, const std::string& label,
                          const std::function<core::Result<std::string>()>& open) {
  if (auto w = app.windows().get(label)) {
    if (auto st = w->close(); !st) return std::unexpected(st.error());
    return false;
  }
  auto opened = open();
  if (!opened) return std::unexpected(opened.error());
  return true;
}

}  // namespace

core::Result<bool> toggle_note_tile(platform::AppHandle& app, std::string_view note_id,
                                    std::optional<WindowBounds> bounds) {
  return toggle(app, note_tile_label(note_id), [&] { return open_note_tile(app, note_id, bounds, false); });
}

core::Result<bool> toggle_todo_tile(platform::AppHandle& app, std::optional<WindowBounds> bounds) {
  return toggle(app, "tile-todo", [&] { return open_todo_tile(app, bounds); });
}

namespace {

// Writes the records of the open tile windows (their unfolded bounds); with
// `mark_closed`, the records of every other tile become closed.
void record_tile_windows(platform::AppHandle& app, bool mark_closed) {
  auto dir = tile_data_dir();
  if (!dir) return;
  WindowBounds fallback = default_record_bounds(primary_monitor(app));
  // Read the windows first: the file's lock is never held across window queries.
  struct Open {
    std::string label;
    std::optional<WindowBounds> bounds;
    std::optional<std::string> note_id;
  };
  auto state = app.state<DesktopState>();
  std::vector<Open> open;
  for (const std::string& l : app.windows().labels()) {
    if (!l.starts_with("tile-")) continue;
    std::optional<WindowBounds> bounds;
    // A folded tile is listed without bounds, so that the capsule's small rectangle is not
    // recorded as the tile's unfolded one.
    if (!is_capsule_collapsed(app, l)) {
      if (auto w = app.windows().get(l)) bounds = windows::outer_bounds(*w);
    }
    open.push_back({l, bounds, state ? state->tile_note(l) : std::nullopt});
  }
  persist(update_tile_windows(*dir, [&](TileWindowMap& m) {
    if (mark_closed) {
      // All records are closed first and those of the open windows are written again below, which
      // leaves closed exactly the tiles that are not listed.
      for (auto& [label, record] : m) record.is_open = false;
    }
    for (const auto& o : open) {
      // Asked inside the update because a window can be destroyed after the labels were listed;
      // without this test its record would come back.
      if (!state || !state->is_window_closed(o.label))
        upsert_tile_window_record(m, o.label, o.bounds, fallback, o.note_id);
    }
    return true;
  }));
}

}  // namespace

// For moments when the list of open windows is the whole truth. During start-up it would close the
// records of tiles still waiting to be reopened.
void snapshot_tile_windows(platform::AppHandle& app) { record_tile_windows(app, true); }

void note_tile_layout_change(platform::AppHandle& app) {
  auto shell = app.state<shell::ShellState>();
  if (!shell) return;
  // Groups a burst of changes into one write: each takes the next number, and a delayed task goes
  // on only if its number is still the latest. Of changes 5, 6 and 7 in quick succession, only 7
  // writes.
  const std::uint64_t change = ++shell->layout_changes;
  // The task refers to app and does not copy it, so app must outlive the delay.
  app.main_thread().post_after(kLayoutRecordDelay, [&app, shell, change] {
    if (shell->layout_changes.load() != change) return;
    // While quitting, the windows disappear one after another, and a record made then would not
    // show the layout the user left.
    if (auto state = app.state<DesktopState>(); state && state->quitting()) return;
    // Only the open tiles: a closed tile's record goes with its window, and
    // the tiles the start-up has still to reopen keep theirs open.
    record_tile_windows(app, false);
  });
}

// Updates the record of one tile. Folded tiles and empty rectangles are turned away, so the last
// usable unfolded bounds stay on record.
void remember_tile_bounds(platform::AppHandle& app, std::string_view label) {
  if (!label.starts_with("tile-")) return;
  auto w = app.windows().get(label);
  if (!w || is_capsule_collapsed(app, label)) return;
  auto bounds = windows::outer_bounds(*w);
  if (!bounds || bounds->width == 0 || bounds->height == 0) return;
  auto dir = tile_data_dir();
  if (!dir) return;
  auto state = app.state<DesktopState>();
  std::optional<std::string> note_id = state ? state->tile_note(label) : std::nullopt;
  persist(update_tile_windows(*dir, [&](TileWindowMap& m) {
    if (state && state->is_window_closed(label)) return false;
    auto it = m.find(label);
    // An open record with the same bounds is left alone, which spares a change to the map when
    // nothing has moved.
    if (it != m.end() && it->second.is_open && it->second.expanded == *bounds) return false;
    // The current bounds also serve as the fallback here, as they are known to exist.
    upsert_tile_window_record(m, label, bounds, *bounds, note_id);
    return true;
  }));
}

namespace {

void remove_window_record(std::string_view label) {
  auto dir = tile_data_dir();
  if (!dir) return;
  persist(update_tile_windows(*dir, [&](TileWindowMap& m) {
    auto it = m.find(label);
    if (it == m.end()) return false;
    m.erase(it);
    return true;
  }));
}

}  // namespace

// Cleans up after a window that is gone. The event goes out first and carries the label's tail,
// which can differ from the note id. Labels without the "tile-" prefix pass through the same state
// and record steps but send no event.
void on_tile_window_destroyed(platform::AppHandle& app, std::string_view label) {
  if (label.starts_with("tile-")) app.emit_all("tile-window-closed", json::Value(label.substr(5)));
  auto state = app.state<DesktopState>();
  // Must come before the snapshot below, which leaves out windows marked closed even if their
  // label is still listed.
  if (state) state->mark_window_closed(label);
  if (state) state->forget_capsule_runtime_state(label);
  // On quitting, the stored records stay untouched, so tiles that were open then are still
  // recorded as open for the next start.
  if (state && state->quitting()) return;
  if (label != "tile-calendar") drop_tile_capsule_record(label);
  snapshot_tile_windows(app);
  // The calendar keeps its record, which the snapshot has just marked closed, and so keeps its
  // last bounds; other tiles lose theirs.
  if (label != "tile-calendar") remove_window_record(label);
}

// With keep_window the window stays open, but the layer, fold and layout records of the note are
// removed all the same. They are also removed when closing fails, since the note they belong to is
// gone.
void close_note_tile_on_delete(platform::AppHandle& app, std::string_view note_id, bool keep_window) {
  const std::string label = note_tile_label(note_id);
  if (auto w = keep_window ? nullptr : app.windows().get(label)) {
    // A running capsule animation stops; the fold itself is forgotten when the
    // window is gone, so that its close still knows it showed a capsule.
    if (auto state = app.state<DesktopState>()) state->bump_capsule_generation(label);
    // Its page stored what it held before the deletion.
    if (auto st = windows::close_without_save(app, *w)) {
      append_layer_log(fmt::format("删笔记时已关闭磁贴窗口 label={}", label));
    } else {
      append_layer_log(fmt::format("删笔记时关闭磁贴窗口失败 label={}: {}", label, core::to_string(st.error())));
    }
  }
  if (auto dir = tile_data_dir()) {
    (void)update_tile_layers(*dir, [&](TileLayerMap& m) {
      auto it = m.find(note_id);
      if (it == m.end()) return false;
      m.erase(it);
      return true;
    });
  }
  drop_tile_capsule_record(label);
  remove_window_record(label);
}

WindowBounds on_screen_now(platform::AppHandle& app, const WindowBounds& recorded) {
  auto monitors = app.windows().available_monitors();
  // Built only for the default minimum sizes it carries.
  const SurfaceSize surface;
  // A failed monitor query becomes an empty list, which leaves the primary monitor as the target;
  // if that is missing too, the rectangle comes back unchanged.
  return clamp_restored_rect(recorded, monitors ? *monitors : std::vector<platform::Monitor>{}, primary_monitor(app),
                             {surface.min_width, surface.min_height});
}

void bring_tiles_on_screen(platform::AppHandle& app) {
  auto monitors = app.windows().available_monitors();
  // With no monitor known there is nowhere to move a window to, so all stay where they are.
  if (!monitors || monitors->empty()) return;
  auto state = app.state<DesktopState>();
  for (const std::string& label : app.windows().labels()) {
    const bool surface =
        label.starts_with("tile-") || label.starts_with("notepad-") || (state && state->is_tile_surface(label));
    if (!surface) continue;
    auto w = app.windows().get(label);
    if (!w) continue;
    // A parked notepad is placed anew when it is taken again.
    if (auto visible = w->is_visible(); !visible || !*visible) continue;
    auto now = windows::outer_bounds(*w);
    // A window that is even partly outside the monitors is moved; one lying fully across two of
    // them is left alone.
    if (!now || lies_on_monitors(*now, *monitors)) continue;
    // A capsule is docked, not clamped: clamping would stretch the bar to a surface's minimum
    // size.
    if (is_capsule_collapsed(app, label)) {
      if (auto docked = snap_window_capsule(app, label); !docked) {
        core::log_line(
            fmt::format("failed to dock capsule {} on the screen: {}", label, core::to_string(docked.error())));
      }
      continue;
    }
    if (auto st = windows::apply_bounds(*w, on_screen_now(app, *now)); !st) {
      core::log_line(fmt::format("failed to bring {} on the screen: {}", label, core::to_string(st.error())));
    }
  }
}

namespace {

// The recorded rectangles of the open records, on the monitors there are now
// and no smaller than a surface may be.
void keep_on_screen(platform::AppHandle& app, TileWindowMap& records) {
  for (auto& [label, record] : records) {
    // Changes only the copy in memory that the restore works from; closed records keep their
    // rectangles.
    if (record.is_open) record.expanded = on_screen_now(app, record.expanded);
  }
}

}  // namespace

// A missing delay means 900 ms and a given one is held between 200 and 10000: 50 becomes 200 and
// 60000 becomes 10000.
std::uint64_t restore_delay_ms(std::optional<std::uint64_t> delay_ms) {
  if (!delay_ms) return 900;
  return std::clamp<std::uint64_t>(*delay_ms, 200, 10000);
}

// Blocks the calling thread for the delay and then for up to about 10 s more while windows are
// being revealed. The layout is read after the delay, so changes stored in the meantime are seen.
// Returns how many windows were opened.
std::uint64_t restore_tile_windows(platform::AppHandle& app, std::optional<std::uint64_t> delay_ms,
                                   CalendarOpener open_calendar) {
  std::this_thread::sleep_for(std::chrono::milliseconds(restore_delay_ms(delay_ms)));
  auto dir = tile_data_dir();
  TileWindowMap records = dir ? load_tile_windows(*dir) : TileWindowMap{};
  keep_on_screen(app, records);
  auto paths = config::resolve_data_dir();
  std::uint64_t count = 0;
  std::vector<std::string> opened_labels;
  for (const auto& [label, record] : records) {
    if (!record.is_open) continue;
    if (!label.starts_with("tile-") || label.size() <= 5 || label == "tile-todo" || label == "tile-calendar") continue;
    // A tile opened by other means during the delay is neither opened a second time nor counted.
    if (app.windows().get(label)) continue;
    // Older records hold no note id; their label's tail is the id for every id the store makes.
    std::string note_id = record.note_id.value_or(label.substr(5));
    // A record whose note cannot be fetched is skipped, so no tile opens on a deleted note. If the
    // data directory cannot be resolved, the test is left out and the tile is opened.
    if (paths && !services::get_note(*paths, note_id)) continue;
    if (auto opened = open_note_tile(app, note_id, record.expanded, false)) {
      ++count;
      opened_labels.push_back(*opened);
    } else {
      core::log_line(fmt::format("failed to restore tile window ({}): {}", label, core::to_string(opened.error())));
    }
  }
  if (auto it = records.find("tile-todo");
      it != records.end() && it->second.is_open && !app.windows().get("tile-todo")) {
    if (auto opened = open_todo_tile(app, it->second.expanded)) {
      ++count;
      opened_labels.push_back(*opened);
    } else {
      core::log_line("failed to restore todo tile window: " + core::to_string(opened.error()));
    }
  }
  if (auto it = records.find("tile-calendar");
      open_calendar && it != records.end() && it->second.is_open && !app.windows().get("tile-calendar")) {
    if (auto opened = open_calendar(app, it->second.expanded)) {
      ++count;
      opened_labels.push_back(*opened);
    } else {
      core::log_line("failed to restore calendar window: " + core::to_string(opened.error()));
    }
  }
  // Comes after all the opening, so the windows to fold exist, and uses the rectangles already
  // fitted to the present monitors.
  refold_restored_capsules(app, records);
  // The reveals of the reopened windows take the focus while they run: main
  // takes it back after them (each ends within about 7 s), unless a window
  // opened after them is there.
  const auto reveals_end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Stops at the first of two events: no restored window is still revealing, or the deadline has
  // passed, so a reveal that hangs cannot hold up the restore for good.
  while (std::ranges::any_of(opened_labels, [](const std::string& l) { return windows::is_revealing(l); }) &&
         std::chrono::steady_clock::now() < reveals_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A window opened meanwhile (a new note's tile) keeps the focus it took.
  const bool newer = !opened_labels.empty() && windows::gives_way_to_newer_window(app, opened_labels.back());
  if (auto main = app.windows().get("main"); main && !newer) (void)main->set_focus();
  return count;
}

}  // namespace zv::desktop::tiles
