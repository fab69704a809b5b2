/*
 * Puts the start-up together as a list of replaceable steps, binds the real ones to this process's
 * arguments, and runs them in a fixed order. The parts meet through the application handle: a step
 * registers shared objects with `manage`, and later steps and background threads fetch them by
 * type with `state`. An object must therefore be registered before the step or thread that looks
 * it up. Most failures are logged and passed over; a failed desktop step is handed back to the
 * caller.
 */
#include "app/setup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/file_access.h"
#include "app/quit_save.h"
#include "app/second_instance.h"
#include "config/settings_file.h"
#include "core/log.h"
#include "core/time.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/quit.h"
#include "desktop/shell/settings_applier.h"
#include "desktop/shell/shell_shortcuts.h"
#include "desktop/shell/shell_state.h"
#include "desktop/shell/startup_file.h"
#include "desktop/shell/tray_menu.h"
#include "desktop/tiles/capsules.h"
#include "desktop/tiles/tile_files.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/notepad_windows.h"
#include "desktop/windows/window_factory.h"
#include "platform/autostart.h"
#include "platform/recycle_bin.h"
#include "platform/secret_service.h"
#include "services/cloud/cloud_feed.h"
#include "services/images/image_pruning.h"
#include "services/notes/conflicts.h"
#include "services/notes/trash.h"
#include "services/sync/control.h"
#include "services/sync/status.h"
#include "updater/check/release_feeds.h"
#include "updater/commands.h"
#include "updater/startup.h"

namespace zv::app {

namespace {

// Reads the link the kernel keeps to the running binary, so the autostart entry names this very
// executable. If the link cannot be read, the result is a bare program name without a directory.
std::filesystem::path running_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("zindle-vellix") : exe;
}

}  // namespace

// Only a tray failure is returned, and setup_app then skips its remaining steps.
core::Status setup_desktop_shell(platform::AppHandle& app, const std::vector<std::string>& args,
                                 const platform::WindowSpec& main_window,
                                 const std::function<void(std::string_view)>& log) {
  std::shared_ptr<platform::StartAtLogin> start_at_login =
      platform::make_xdg_start_at_login("zindle-vellix", "Zindle Vellix", running_executable(), {"--silent"});
  app.manage<desktop::DesktopState>(std::make_shared<desktop::DesktopState>());
  app.manage<desktop::shell::ShellState>(std::make_shared<desktop::shell::ShellState>());
  app.manage<desktop::windows::NotepadPool>(std::make_shared<desktop::windows::NotepadPool>());
  app.manage<services::NoteTileCloser>(std::make_shared<desktop::tiles::DesktopTileCloser>(app));
  app.manage<sync::RecordFileReader>(std::make_shared<desktop::tiles::TileLayersFileReader>());
  app.manage<platform::StartAtLogin>(start_at_login);
  app.manage<desktop::shell::EditorSaveHandOff>(std::make_shared<UpdaterSaveHandOff>());
  // The applier gets the same start-at-login object that was registered above, so the start-up
  // sync and later settings saves act on one autostart entry.
  auto shell = std::make_shared<desktop::shell::SettingsApplier>(start_at_login, &app);
  app.manage<config::SettingsEffects>(shell);

  // A failed read passes silently here because the settings are read again below, where the
  // failure is logged and shown.
  if (auto cfg = config::config_get()) {
    if (auto synced = shell->sync_start_at_login(*cfg); !synced) {
      log("failed to sync autostart config: " + synced.error().message);
    }
  }
  desktop::shell::register_startup_shortcuts(app, log);
  // Unreadable settings do not stop the application: the tray is built from
  // the defaults and the user is told.
  auto cfg = config::config_get();
  if (!cfg) {
    std::string text = "无法读取设置，已使用默认设置：" + core::to_string(cfg.error());
    log("failed to read the settings for the tray: " + core::to_string(cfg.error()));
    // The title uses a default-constructed language, since the configured one is in the settings
    // that could not be read.
    platform::MessageDialogOptions notice;
    notice.title =
        std::string(desktop::windows::window_title(desktop::windows::WindowKind::main, config::UiLanguage{}));
    notice.message = text;
    notice.kind = platform::MessageKind::warning;
    // The notice only informs, so its answer is dropped.
    app.dialogs().message(std::move(notice), [](core::Result<bool>) {});
  }
  if (auto tray = desktop::shell::setup_tray(app, cfg ? *cfg : config::AppConfig{}); !tray) return tray;
  {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    auto path = openable_file_path(args, ec ? std::string() : cwd.string());
    // The scope entry has to come first: the next line moves the path out.
    if (path) app.file_scope().allow_file(*path);
    desktop::shell::set_startup_file(std::move(path));
  }
  // Runs before the `--silent` test, so folded capsules are restored in a silent start too.
  desktop::tiles::restore_folded_capsules(app);
  // The autostart entry built at the top passes this same literal. Change both together, or a
  // start at login will open the main window.
  if (std::find(args.begin(), args.end(), "--silent") == args.end()) {
    if (auto shown = show_main_window(app, main_window); !shown) {
      log(fmt::format("failed to show main window on startup: {}", core::to_string(shown.error())));
    } else if (auto updater_state = app.state<updater::state::UpdaterState>()) {
      // An update helper that relaunched this version keeps its rollback copy until now.
      updater::report_application_started(*updater_state);
    }
  }
  return {};
}

// Only the launch is guarded. An exception that leaves `work` on the new thread ends the process
// through std::terminate. _Exit runs no destructors and no atexit handlers.
void spawn_detached_or_stop(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& e) {
    core::log_line(fmt::format("failed to spawn thread: {}", e.what()));
    std::_Exit(101);
  }
}

// Arguments, window spec and version are captured by value, so the steps stay valid after the
// caller's objects are gone. The handle is captured by reference and must outlive the threads.
SetupSteps default_setup_steps(const std::vector<std::string>& args, const platform::WindowSpec& main_window,
                               const std::string& version) {
  SetupSteps steps;
  steps.resolve = [] { return config::resolve_data_dir(); };
  steps.prune_trash = [](const config::AppPaths& p) { return services::prune_trash_at_startup(p); };
  steps.make_updater_state = [version] { return updater::state::new_updater_state(version); };
  steps.init_updater = [](const updater::state::UpdaterState& state) { return updater::init_updater(state); };
  steps.promote_conflicts = [](const config::AppPaths& p) { return services::promote_legacy_conflict_notes(p); };
  steps.log = core::log_line;
  steps.desktop_setup = [args, main_window](platform::AppHandle& app) {
    return setup_desktop_shell(app, args, main_window, core::log_line);
  };
  // The first tick comes 3 seconds after the thread starts. Each later one follows 60 seconds
  // after the previous tick has ended, so with quick ticks they fall at about 3, 63 and 123
  // seconds.
  steps.start_update_check = [](platform::AppHandle& app) {
    spawn_detached_or_stop([&app] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      const updater::check::ReleaseFeeds feeds = updater::check::network_release_feeds();
      while (true) {
        // Both states are fetched anew each round, and the objects returned by `state` live until
        // the call ends, which keeps the raw pointers valid for the whole tick.
        updater::auto_update_check_tick(
            app.state<updater::state::UpdaterState>().get(), app.state<platform::CredentialStore>().get(),
            [&app](std::string_view event, const json::Value& payload) { app.emit_all(event, payload); },
            core::now_utc(), feeds, core::log_line);
        std::this_thread::sleep_for(std::chrono::seconds(60));
      }
    });
  };
  steps.start_auto_sync = [](platform::AppHandle& app) {
    // The hooks are built on the new thread, not on the main one.
    spawn_detached_or_stop([&app] { sync::auto_sync_loop(sync::default_auto_sync_hooks(app)); });
  };
  steps.start_cloud_watch = [](platform::AppHandle& app) {
    spawn_detached_or_stop([&app] { cloud::cloud_watch_loop(cloud::default_cloud_watch_hooks(app)); });
  };
  steps.start_image_pruning = [](platform::AppHandle& app) {
    // The handle outlives every thread: the process ends without unwinding it.
    spawn_detached_or_stop([&app] { services::prune_images_task(app); });
  };
  return steps;
}

core::Status setup_app(platform::AppHandle& app, const SetupSteps& steps) {
  app.manage<platform::RecycleBin>(std::shared_ptr<platform::RecycleBin>(platform::make_system_recycle_bin()));
  // Must precede start_update_check, whose thread looks this store up.
  app.manage<platform::CredentialStore>(platform::make_secret_service_store());
  if (auto paths = steps.resolve()) {
    allow_data_folders(app, paths->data_dir);
    auto pruned = steps.prune_trash(*paths);
    // An error and a positive count are logged; a count of zero writes nothing.
    if (!pruned) {
      steps.log(fmt::format("startup trash prune failed: {}", core::to_string(pruned.error())));
    } else if (*pruned > 0) {
      steps.log(fmt::format("pruned {} expired trash entries at startup", *pruned));
    }
  }

  std::shared_ptr<updater::state::UpdaterState> updater_state = steps.make_updater_state();
  // Uses the state before it is moved into the handle below. After a failure it is still
  // registered, because the update check and the desktop step look it up.
  if (auto init = steps.init_updater(*updater_state); !init) {
    steps.log(fmt::format("failed to initialize updater infrastructure: {}", core::to_string(init.error())));
  }
  app.manage<updater::state::UpdaterState>(std::move(updater_state));
  steps.start_update_check(app);

  if (auto desktop = steps.desktop_setup(app); !desktop) return desktop;
  // Registered ahead of the sync and cloud threads, so the state is in place when they start.
  app.manage<sync::SyncState>(std::make_shared<sync::SyncState>());
  // These two steps may be left empty. The others, `log` included, are called without a test, and
  // an empty std::function would throw.
  if (steps.start_auto_sync) steps.start_auto_sync(app);
  if (steps.start_cloud_watch) steps.start_cloud_watch(app);

  // Resolved a second time, so promotion uses the directory as it stands after the desktop step.
  if (auto paths = steps.resolve()) {
    auto promoted = steps.promote_conflicts(*paths);
    if (!promoted) {
      steps.log(fmt::format("failed to promote legacy conflict notes: {}", core::to_string(promoted.error())));
    } else if (*promoted > 0) {
      steps.log(fmt::format("promoted {} legacy conflict notes", *promoted));
    }
  }
  // Started last, so pruning begins only after the promotion of conflict notes has returned.
  steps.start_image_pruning(app);
  return {};
}

}  // namespace zv::app
