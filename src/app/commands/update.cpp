// Rows of the update_ commands. The bodies live in the updater; the rows hand
// them the registered update state and keyring, the event sender and the
// blocking pool.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/commands.h"
#include "app/quit_save.h"
#include "desktop/desktop_state.h"
#include "platform/app_handle.h"
#include "platform/credential_store.h"
#include "updater/check/release_feeds.h"
#include "updater/commands.h"

namespace zv::app {

namespace {

using Keyring = std::shared_ptr<platform::CredentialStore>;
using State = std::shared_ptr<updater::state::UpdaterState>;

updater::EmitEvent emitter(platform::AppHandle* app) {
  return [app](std::string_view event, const json::Value& payload) {
    if (app != nullptr) app->emit_all(event, payload);
  };
}

updater::RunBlocking blocking_pool(platform::AppHandle* app) {
  return [app](const std::function<void()>& work) -> core::Status {
    try {
      if (app == nullptr) {
        work();
      } else {
        app->runtime().run_blocking(work);
      }
    } catch (const std::exception& e) {
      return std::unexpected(core::new_app_error("taskFailed", e.what()));
    }
    return {};
  };
}

updater::PrepareWindows prepare_windows(platform::AppHandle* app) {
  updater::PrepareWindows w;
  w.labels = [app]() -> std::vector<std::string> {
    if (app == nullptr) return {};
    return open_editing_windows(*app);
  };
  w.send = [app](std::string_view label, const json::Value& payload) -> core::Status {
    if (app != nullptr) app->emit_to(label, "update://prepare-install", payload);
    return {};
  };
  return w;
}

// After an apply hand-off: the application counts as quitting and ends 500 ms
// later at once (no window shutdown), so the waiting helper can install.
std::function<void()> process_terminator(platform::AppHandle* app) {
  return [app] {
    if (app != nullptr) {
      if (auto desktop = app->state<desktop::DesktopState>()) desktop->set_quitting();
    }
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::_Exit(0);
    }).detach();
  };
}

}  // namespace

void register_update_commands(CommandTable& table) {
  // The state lock may be held by another process (the update helper, a second
  // copy, or one killed while holding it) for up to its time limit: the read
  // waits on the blocking pool.
  table.add_async("update_status", params(app_handle{}, managed<updater::state::UpdaterState>{"state"}),
                  [](platform::AppHandle* app, const State& state) -> Result<json::Value> {
                    return on_blocking_pool(app, [&]() -> Result<json::Value> {
                      auto loaded = updater::update_status(*state);
                      if (!loaded) return std::unexpected(loaded.error());
                      return updater::state_view(*state, *loaded);
                    });
                  });

  table.add_async("update_check",
                  params(app_handle{}, managed<updater::state::UpdaterState>{"state"},
                         managed<platform::CredentialStore>{"keyring"}, flag{"manual"}),
                  [](platform::AppHandle* app, const State& state, const Keyring& keyring,
                     bool manual) -> Result<updater::UpdateCheckResult> {
                    return updater::update_check(*state, keyring.get(), emitter(app), blocking_pool(app), manual,
                                                 updater::check::network_release_feeds());
                  });

  table.add_async("update_download",
                  params(app_handle{}, managed<updater::state::UpdaterState>{"state"},
                         optional_managed<platform::CredentialStore>{}, opt_text{"source"}),
                  [](platform::AppHandle* app, const State& state, const Keyring& keyring,
                     const std::optional<std::string>& source) -> Result<updater::download::DownloadResult> {
                    return updater::update_download(*state, keyring.get(), emitter(app), blocking_pool(app), source);
                  });

  table.add_async("update_install", params(app_handle{}, managed<updater::state::UpdaterState>{"state"}),
                  [](platform::AppHandle* app, const State& state) -> Result<updater::install::InstallReport> {
                    return updater::update_install(*state, emitter(app), blocking_pool(app), prepare_windows(app),
                                                   process_terminator(app));
                  });

  table.add_sync("update_cancel", params(managed<updater::state::UpdaterState>{"state"}),
                 [](const State& state) -> core::Status { return state->cancel_update_task(); });

  table.add_sync("update_install_prepare_report",
                 params(managed<updater::state::UpdaterState>{"state"}, text{"requestId"}, calling_window{},
                        record<updater::InstallPrepareReportStatus>{
                            "status", &updater::read_enum<updater::InstallPrepareReportStatus>},
                        opt_text{"message"}),
                 [](const State& state, const std::string& request_id, const std::string& window,
                    updater::InstallPrepareReportStatus status, std::optional<std::string> message) {
                   updater::update_install_prepare_report(*state, request_id, window, status, std::move(message));
                 });

  // The keyring may take its time limit to answer: these rows wait on the blocking pool.
  table.add_async("update_settings_get",
                  params(app_handle{}, managed<updater::state::UpdaterState>{"state"},
                         managed<platform::CredentialStore>{"keyring"}),
                  [](platform::AppHandle* app, const State& state,
                     const Keyring& keyring) -> Result<updater::state::UpdateSettingsDto> {
                    return on_blocking_pool(app, [&] { return updater::state::get_update_settings(*state, *keyring); });
                  });

  table.add_async(
      "update_settings_save",
      params(app_handle{}, managed<updater::state::UpdaterState>{"state"},
             managed<platform::CredentialStore>{"keyring"},
             record<updater::state::UpdateSettingsDto>{"settings", &updater::state::read_update_settings_dto}),
      [](platform::AppHandle* app, const State& state, const Keyring& keyring,
         const updater::state::UpdateSettingsDto& settings) -> Result<updater::state::UpdateSettingsDto> {
        return on_blocking_pool(app, [&] { return updater::update_settings_save(*state, keyring.get(), settings); });
      });

  table.add_async(
      "update_mirror_chyan_cdk_get",
      params(app_handle{}, managed<updater::state::UpdaterState>{"state"},
             managed<platform::CredentialStore>{"keyring"}),
      // Whether a key is stored; the key itself never leaves the host, and a
      // keyring that fails reads as no key.
      [](platform::AppHandle* app, const State& state, const Keyring& keyring) -> Result<bool> {
        return on_blocking_pool(app, [&] {
          return core::Result<bool>(updater::state::read_mirror_chyan_cdk(*keyring, state->key_entry()).has_value());
        });
      });

  table.add_async(
      "update_mirror_chyan_cdk_set",
      params(app_handle{}, managed<updater::state::UpdaterState>{"state"},
             managed<platform::CredentialStore>{"keyring"}, text{"cdk"}),
      [](platform::AppHandle* app, const State& state, const Keyring& keyring, const std::string& cdk) -> core::Status {
        return on_blocking_pool(
            app, [&] { return updater::state::save_mirror_chyan_cdk(*keyring, state->key_entry(), cdk); });
      });

  table.add_async("update_mirror_chyan_cdk_clear",
                  params(app_handle{}, managed<updater::state::UpdaterState>{"state"},
                         managed<platform::CredentialStore>{"keyring"}),
                  [](platform::AppHandle* app, const State& state, const Keyring& keyring) -> core::Status {
                    return on_blocking_pool(
                        app, [&] { return updater::state::clear_mirror_chyan_cdk(*keyring, state->key_entry()); });
                  });
}

}  // namespace zv::app
