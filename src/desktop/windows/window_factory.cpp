#include "desktop/windows/window_factory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "config/settings_file.h"
#include "desktop/desktop_state.h"
#include "desktop/tiles/layer_log.h"

namespace zv::desktop::windows {

bool is_transparent_label(std::string_view label) {
  return label == "main" || label == "calendar-todo-editor" || label == "reminder-picker" ||
         label == "reminder-popup" || label.starts_with("notepad-") || label.starts_with("tile-");
}

std::string_view capsule_restore_script() {
  return R"JS((function () {
  var ticks = 0;
  var timer = setInterval(function () {
    var el = document.querySelector('[data-note-tile-capsule="true"], [data-todo-tile-capsule="true"], [data-calendar-tile-capsule="true"]');
    if (el) {
      clearInterval(timer);
      el.click();
      return;
    }
    ticks += 1;
    if (ticks > 40) clearInterval(timer);
  }, 150);
})();)JS";
}

std::string_view window_title(WindowKind kind, config::UiLanguage language) {
  static constexpr std::array<std::array<std::string_view, 3>, 4> titles{{
      {"青禾笔记", "Zindle Vellix", "青禾筆記"},
      {"青禾笔记便签", "Zindle Vellix Quick Note", "青禾筆記便箋"},
      {"青禾笔记磁贴", "Zindle Vellix Pin Mode", "青禾筆記磁貼"},
      {"青禾笔记日历", "Zindle Vellix Calendar", "青禾筆記日曆"},
  }};
  return titles[static_cast<std::size_t>(kind)][static_cast<std::size_t>(language)];
}

platform::FileInputTexts file_input_texts(config::UiLanguage language) {
  static constexpr std::array<std::array<std::string_view, 3>, 3> texts{{
      {"选择文件", "打开", "取消"},
      {"Choose Files", "Open", "Cancel"},
      {"選擇檔案", "開啟", "取消"},
  }};
  const auto& t = texts[static_cast<std::size_t>(language)];
  return {std::string(t[0]), {std::string(t[1]), std::string(t[2])}};
}

config::UiLanguage settings_language() {
  auto cfg = config::config_get();
  if (!cfg) return config::UiLanguage::simplified_chinese;
  return config::ui_language_from_locale(cfg->locale);
}

core::Status apply_bounds(platform::Window& window, const WindowBounds& rect) {
  if (auto st = window.set_size({rect.width, rect.height}); !st) return st;
  return window.set_position({rect.x, rect.y});
}

std::optional<WindowBounds> outer_bounds(platform::Window& window) {
  auto pos = window.outer_position();
  if (!pos) return std::nullopt;
  auto size = window.outer_size();
  if (!size) return std::nullopt;
  return WindowBounds{pos->x, pos->y, size->width, size->height};
}

void close_pending_windows(platform::AppHandle& app) {
  auto state = app.state<DesktopState>();
  if (!state) return;
  auto hidden = state->take_hidden_windows();
  if (!hidden) return;
  for (const std::string& label : *hidden) {
    if (!label.starts_with("notepad-") && !label.starts_with("tile-")) continue;
    if (auto w = app.windows().get(label)) (void)w->close();
  }
}

namespace {

// The order in which ensure_window made its windows, by label, and whether a
// window's page has asked for the focus yet (it asks once it has loaded).
struct Opening {
  std::uint64_t number = 0;
  bool page_asked = false;
};
std::mutex openings_mutex;
std::map<std::string, Opening, std::less<>> openings;
std::uint64_t openings_made = 0;

void note_opening(std::string_view label) {
  std::lock_guard lock(openings_mutex);
  openings.insert_or_assign(std::string(label), Opening{++openings_made, false});
}

}  // namespace

bool gives_way_to_newer_window(platform::AppHandle& app, std::string_view label) {
  std::vector<std::string> newer;
  {
    std::lock_guard lock(openings_mutex);
    auto own = openings.find(label);
    if (own == openings.end()) return false;
    for (const auto& [l, o] : openings) {
      if (o.number > own->second.number) newer.push_back(l);
    }
  }
  // The window registry is not read under the lock.
  return std::ranges::any_of(newer, [&](const std::string& l) { return app.windows().get(l) != nullptr; });
}

core::Status focus_from_page(platform::AppHandle& app, platform::Window& window) {
  bool first = false;
  {
    std::lock_guard lock(openings_mutex);
    if (auto it = openings.find(window.label()); it != openings.end() && !it->second.page_asked) {
      it->second.page_asked = true;
      first = true;
    }
  }
  if (first && gives_way_to_newer_window(app, window.label())) return {};
  return window.set_focus();
}

core::Result<std::string> ensure_window(platform::AppHandle& app, std::string_view label, const WindowSpec& spec) {
  close_pending_windows(app);
  if (auto existing = app.windows().get(label)) {
    if (auto st = existing->set_title(spec.title); !st) return std::unexpected(st.error());
    if (spec.rect) {
      if (auto st = apply_bounds(*existing, *spec.rect); !st) return std::unexpected(st.error());
    }
    if (auto st = existing->set_shadow(spec.shadow); !st) return std::unexpected(st.error());
    if (auto st = existing->unminimize(); !st) return std::unexpected(st.error());
    if (auto st = existing->show(); !st) return std::unexpected(st.error());
    if (auto st = existing->set_focus(); !st) return std::unexpected(st.error());
    return std::string(label);
  }

  if (auto state = app.state<DesktopState>()) state->mark_window_opening(label);
  note_opening(label);
  platform::WindowSpec ps;
  ps.label = std::string(label);
  ps.url = spec.url;
  ps.title = spec.title;
  ps.width = spec.width;
  ps.height = spec.height;
  ps.min_size = platform::LogicalSize{spec.min_width, spec.min_height};
  ps.visible = false;
  ps.resizable = true;
  ps.transparent = is_transparent_label(label);
  ps.decorations = spec.decorations;
  ps.always_on_top = spec.always_on_top;
  ps.skip_taskbar = spec.skip_taskbar;
  ps.shadow = spec.shadow;
  if (spec.inject_capsule_script) ps.init_scripts.emplace_back(capsule_restore_script());
  auto created = app.windows().create(ps);
  if (!created) return std::unexpected(created.error());
  std::shared_ptr<platform::Window> w = *created;
  if (spec.rect) {
    if (auto st = apply_bounds(*w, *spec.rect); !st) return std::unexpected(st.error());
  }
  (void)w->show();
  if (!gives_way_to_newer_window(app, label)) (void)w->set_focus();
  start_reveal(app, w);
  return std::string(label);
}

namespace {

std::string try_text(std::optional<int> n) { return n ? fmt::format("Some({})", *n) : "None"; }

// The size each revealed window had before its nudge (the window may report
// the nudged size for a while, until the window system has caught up).
std::mutex nudges_mutex;
std::map<std::string, platform::PhysicalSize, std::less<>> nudges;

void remember_pre_nudge_size(std::string_view label, platform::PhysicalSize size) {
  std::lock_guard lock(nudges_mutex);
  nudges.insert_or_assign(std::string(label), size);
}

// Where the window is now could be the nudge's doing: where it was, or a
// pixel aside from it.
bool only_nudged_aside(const core::Result<platform::PhysicalPosition>& now, platform::PhysicalPosition before) {
  return now && now->y == before.y && std::abs(now->x - before.x) <= 1;
}

// One reveal sequence; each try runs on the main thread from a timer.
struct Reveal : std::enable_shared_from_this<Reveal> {
  platform::AppHandle& app;
  platform::MainThread& main;
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<DesktopState> desktop;  // may be null
  std::atomic<bool> stopped{false};       // hidden on purpose: no more tries
  int attempt = 0;
  std::optional<int> first_visible;
  std::optional<int> foreground;
  bool needed_show = false;

  Reveal(platform::AppHandle& a, std::shared_ptr<platform::Window> w, std::shared_ptr<DesktopState> d)
      : app(a), main(a.main_thread()), window(std::move(w)), desktop(std::move(d)) {}

  // The focus, unless a window made after this one is there (it keeps it).
  void focus() {
    if (!gives_way_to_newer_window(app, window->label())) (void)window->set_focus();
  }

  static std::chrono::milliseconds delay_before(int i) {
    if (i == 0) return std::chrono::milliseconds(100);
    if (i == 1) return std::chrono::milliseconds(150);
    return std::chrono::milliseconds(300);
  }

  void schedule() {
    auto self = shared_from_this();
    main.post_after(delay_before(attempt), [self] { self->step(); });
  }

  void step() {
    if (stopped.load()) return;
    auto visible = window->is_visible();
    if (!visible || !*visible) {
      (void)window->show_inactive();
      needed_show = true;
    }
    (void)window->raise();
    if (attempt < 4) focus();
    visible = window->is_visible();
    if (visible && *visible) {
      if (!first_visible) first_visible = attempt + 1;
      auto focused = window->is_focused();
      if (focused && *focused && !foreground) foreground = attempt + 1;
    }
    ++attempt;
    if ((first_visible && foreground) || attempt >= 24) {
      finish();
    } else {
      schedule();
    }
  }

  void finish();
  void finish_now() {
    auto visible = window->is_visible();
    bool shown = visible && *visible;
    focus();
    tiles::append_layer_log(fmt::format("--- present_new_window label={} 补显次数={} 抢到前台={} 最终可见={} 需要补={}",
                                        window->label(), try_text(first_visible), try_text(foreground), shown,
                                        needed_show));
    // Nudge the page to repaint: one pixel wider for a moment. Not for a
    // window folded into a capsule already; a capsule placed meanwhile has
    // set its own size and place, which the way back keeps. A window manager
    // keeps a window whole on the screen, so one against the right edge is
    // moved a pixel aside for that moment: the way back puts it in its place,
    // unless it has been moved elsewhere meanwhile (a drag, a command).
    if (desktop && desktop->capsule_state(window->label())) return forget();
    auto size = window->inner_size();
    if (!size) return forget();
    auto position = window->outer_position();
    remember_pre_nudge_size(window->label(), *size);
    (void)window->set_size({size->width + 1, size->height});
    auto w = window;
    auto back = *size;
    auto generation = desktop ? desktop->current_capsule_generation(w->label()) : 0;
    main.post_after(std::chrono::milliseconds(30),
                    [self = shared_from_this(), w, back, position, desktop = desktop, generation] {
                      if (!desktop || desktop->current_capsule_generation(w->label()) == generation) {
                        (void)w->set_size(back);
                        if (position && only_nudged_aside(w->outer_position(), *position)) {
                          (void)w->set_position(*position);
                        }
                      }
                      self->forget();
                    });
  }
  // The sequence has ended, its nudge included.
  void forget();
};

// The running reveal of each label, so that a window hidden on purpose is not shown again.
std::mutex reveals_mutex;
std::map<std::string, std::weak_ptr<Reveal>, std::less<>> reveals;

void Reveal::finish() { finish_now(); }

void Reveal::forget() {
  std::lock_guard lock(reveals_mutex);
  if (auto it = reveals.find(window->label()); it != reveals.end() && it->second.lock().get() == this) {
    reveals.erase(it);
  }
}

}  // namespace

void start_reveal(platform::AppHandle& app, std::shared_ptr<platform::Window> window) {
  auto reveal = std::make_shared<Reveal>(app, std::move(window), app.state<DesktopState>());
  {
    std::lock_guard lock(reveals_mutex);
    reveals.insert_or_assign(reveal->window->label(), reveal);
  }
  reveal->schedule();
}

platform::PhysicalSize without_nudge(std::string_view label, platform::PhysicalSize size) {
  std::lock_guard lock(nudges_mutex);
  auto it = nudges.find(label);
  if (it == nudges.end()) return size;
  platform::PhysicalSize before = it->second;
  nudges.erase(it);
  return size.width == before.width + 1 && size.height == before.height ? before : size;
}

bool is_revealing(std::string_view label) {
  std::lock_guard lock(reveals_mutex);
  auto it = reveals.find(label);
  return it != reveals.end() && !it->second.expired();
}

void stop_reveal(std::string_view label) {
  std::lock_guard lock(reveals_mutex);
  auto it = reveals.find(label);
  if (it == reveals.end()) return;
  if (auto reveal = it->second.lock()) reveal->stopped.store(true);
  reveals.erase(it);
}

}  // namespace zv::desktop::windows
