// The update settings (settings.json in the updates folder) and the mirror
// service's access key (kept in the desktop keyring, never in a file).
//
// settings.json holds StoredUpdateSettings: a missing key takes its default,
// unknown keys are ignored, and a file that is not JSON, has a value of the
// wrong type or a key twice is moved aside as settings.corrupt-TIME.json and
// replaced by the defaults without an error. checkIntervalHours is clamped to
// 1..720 on every read and save (a clamped read does not rewrite the file).
// The file has no lock: the later whole-file write wins.
//
// The access key is stored trimmed; a stored key that is blank counts as none.
// Keyring failures become updateSecureStoreUnavailable "系统安全存储不可用："
// with the keyring's own text. The key itself never appears in an error, a
// message or a log line: only its presence and length leave this module
// (read_mirror_chyan_cdk hands it to the code that sends it to the mirror).
//
// Nothing is cached: every call reads the file or the keyring again. Any
// thread may call these functions; keyring calls may block on the session bus.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json/json.h"
#include "core/time.h"
#include "platform/credential_store.h"
#include "updater/records.h"
#include "updater/state/updater_state.h"

namespace zv::updater::state {

inline constexpr std::string_view kSettingsFileName = "settings.json";

struct StoredUpdateSettings {
  bool auto_check = true;
  bool auto_download = false;
  std::uint32_t check_interval_hours = 24;
  CheckSourcePreference check_source_preference = CheckSourcePreference::mirror_chyan_first;
  DownloadSourcePreference download_source_preference = DownloadSourcePreference::mirror_chyan_first;
  UpdateChannel channel = UpdateChannel::stable;
  bool allow_prerelease = false;
  std::optional<core::Timestamp> last_auto_check_at;

  bool operator==(const StoredUpdateSettings&) const = default;
};

// The record exchanged with the interface: the stored values and the key's status.
struct UpdateSettingsDto {
  StoredUpdateSettings settings;
  bool has_mirror_chyan_cdk = false;
  std::optional<std::uint32_t> mirror_chyan_cdk_length;

  bool operator==(const UpdateSettingsDto&) const = default;
};

std::uint32_t clamp_check_interval_hours(std::uint32_t hours);

void write_json(json::Writer& w, const StoredUpdateSettings& settings);
void write_json(json::Writer& w, const UpdateSettingsDto& dto);
json::Result<StoredUpdateSettings> read_stored_update_settings(const json::Value& v);
// The settings argument of the save command (object or array of ten values).
json::Result<UpdateSettingsDto> read_update_settings_dto(const json::Value& v);

std::filesystem::path settings_file_path(const std::filesystem::path& updates_dir);

// Reads settings.json, creating it with the defaults when missing and
// replacing it when corrupt; io for a file that cannot be read or written.
core::Result<StoredUpdateSettings> load_update_settings_file(const std::filesystem::path& updates_dir);
// Records that a check ran: re-reads settings.json (repairing it as the load
// does) and rewrites it with only lastAutoCheckAt changed to `now`.
core::Status stamp_last_auto_check(const std::filesystem::path& updates_dir, core::Timestamp now);
// Writes the settings with lastAutoCheckAt set to `now`.
core::Status save_update_settings(const std::filesystem::path& updates_dir, StoredUpdateSettings settings,
                                  core::Timestamp now);

struct MirrorKeyStatus {
  bool has_key = false;
  std::optional<std::uint32_t> length;
};

core::Result<UpdateSettingsDto> get_update_settings(const UpdaterState& state, platform::CredentialStore& store);
// Stores the argument's preferences (interval clamped) and keeps the file's
// lastAutoCheckAt; the argument's key fields are ignored.
core::Result<UpdateSettingsDto> save_update_settings_with_cdk(const UpdaterState& state,
                                                              platform::CredentialStore& store,
                                                              const UpdateSettingsDto& dto);

core::AppError key_store_error(const core::AppError& store_error);
// Failures write one line to standard error and answer "no key".
MirrorKeyStatus mirror_key_status(platform::CredentialStore& store, const KeyStoreEntry& entry);
// The trimmed key, or none (also when the keyring fails).
std::optional<std::string> read_mirror_chyan_cdk(platform::CredentialStore& store, const KeyStoreEntry& entry);
core::Result<bool> has_mirror_chyan_cdk(platform::CredentialStore& store, const KeyStoreEntry& entry);
// mirrorChyanCdkEmpty "Mirror酱 CDK 不能为空" for a blank key, before the keyring is touched.
core::Status save_mirror_chyan_cdk(platform::CredentialStore& store, const KeyStoreEntry& entry, std::string_view key);
// Clearing a key that is not there succeeds.
core::Status clear_mirror_chyan_cdk(platform::CredentialStore& store, const KeyStoreEntry& entry);

}  // namespace zv::updater::state
