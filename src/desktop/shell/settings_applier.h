// SettingsApplier: the desktop's side of a settings save (config::SettingsEffects).
//
// apply_settings re-registers the global shortcuts (all released first) when
// one of the three shortcut texts changed, then switches the start-at-login
// entry when `autostart` changed; the first failure stops it (a shortcut
// text refused by its rules keeps its own error, a refusal of the facility
// or of start at login becomes desktopConfig). refresh_tray re-titles the
// windows and rebuilds the tray's menu and tooltip. Without an application
// handle only start at login is applied. Called on the command's thread.
#pragma once

#include <memory>

#include "config/settings_effects.h"
#include "platform/app_handle.h"
#include "platform/autostart.h"

namespace zv::desktop::shell {

class SettingsApplier final : public config::SettingsEffects {
 public:
  explicit SettingsApplier(std::shared_ptr<platform::StartAtLogin> start_at_login, platform::AppHandle* app = nullptr)
      : start_at_login_(std::move(start_at_login)), app_(app) {}

  core::Status apply_settings(const config::AppConfig& previous, const config::AppConfig& next) override;
  core::Status refresh_tray(const config::AppConfig& saved) override;

  // Brings the start-at-login entry in line with the setting (at start-up).
  core::Status sync_start_at_login(const config::AppConfig& cfg);

 private:
  std::shared_ptr<platform::StartAtLogin> start_at_login_;
  platform::AppHandle* app_;
};

}  // namespace zv::desktop::shell
