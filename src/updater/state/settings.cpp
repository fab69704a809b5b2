/*
 * Loads, repairs and writes the update settings file, and keeps the mirror key in a credential
 * store. The stored record and the interface record share one table of field readers and one
 * member writer, so their common keys stay the same in both. Loads go through
 * load_stored_settings, which creates or replaces the file where needed; load_update_settings_file
 * adds the interval limits. The interface record is put together from the file and a fresh look at
 * the credential store.
 */
#include "updater/state/settings.h"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/text/utf8.h"
#include "updater/state/state_file.h"

namespace zv::updater::state {

namespace fs = std::filesystem;

namespace {

using json::Error;
using json::FieldSpec;
using json::RecordSpec;
using json::Value;

// A field of StoredUpdateSettings inside a record R that holds it at `settings_of`.
template <class R, class M, class Read>
FieldSpec<R> settings_field(std::string_view key, StoredUpdateSettings& (*settings_of)(R&),
                            M StoredUpdateSettings::*member, Read read, bool required) {
  // The lambda captures both pointers and the reader by value, because the specs live in static
  // tables long after this call has returned.
  return FieldSpec<R>{key,
                      [settings_of, member, read](const Value& v, R& rec) -> std::expected<void, Error> {
                        // The member is assigned only after a successful read, so a bad value
                        // leaves it as it was.
                        auto r = read(v);
                        if (!r) return std::unexpected(r.error());
                        settings_of(rec).*member = std::move(*r);
                        return {};
                      },
                      required};
}

// The two ways to reach the stored settings: the record itself, or the part nested in the
// interface record.
StoredUpdateSettings& self(StoredUpdateSettings& s) { return s; }
StoredUpdateSettings& inner(UpdateSettingsDto& d) { return d.settings; }

json::Result<std::optional<core::Timestamp>> read_optional_time(const Value& v) {
  return json::read_optional<core::Timestamp>(v, read_update_timestamp);
}

// Builds the readers for either record. The `required` flag covers the first seven keys;
// lastAutoCheckAt stays optional in both, so the interface may leave it out.
template <class R>
std::vector<FieldSpec<R>> stored_fields(StoredUpdateSettings& (*settings_of)(R&), bool required) {
  using S = StoredUpdateSettings;
  return {
      settings_field<R>("autoCheck", settings_of, &S::auto_check, json::read_bool, required),
      settings_field<R>("autoDownload", settings_of, &S::auto_download, json::read_bool, required),
      settings_field<R>("checkIntervalHours", settings_of, &S::check_interval_hours, json::read_u32, required),
      settings_field<R>("checkSourcePreference", settings_of, &S::check_source_preference,
                        read_enum<CheckSourcePreference>, required),
      settings_field<R>("downloadSourcePreference", settings_of, &S::download_source_preference,
                        read_enum<DownloadSourcePreference>, required),
      settings_field<R>("channel", settings_of, &S::channel, read_enum<UpdateChannel>, required),
      settings_field<R>("allowPrerelease", settings_of, &S::allow_prerelease, json::read_bool, required),
      settings_field<R>("lastAutoCheckAt", settings_of, &S::last_auto_check_at, read_optional_time, false),
  };
}

const RecordSpec<StoredUpdateSettings>& stored_spec() {
  // Nothing is required here, so an older or hand-edited file with missing keys is still accepted.
  // The table is built on the first call, and the language makes that initialisation thread-safe.
  static const RecordSpec<StoredUpdateSettings> spec{"StoredUpdateSettings", stored_fields(&self, false), 0};
  return spec;
}

const RecordSpec<UpdateSettingsDto>& dto_spec() {
  static const RecordSpec<UpdateSettingsDto> spec = [] {
    // The eight shared fields and the two added below make the 10 given here; a field added to
    // either place changes that number too.
    RecordSpec<UpdateSettingsDto> s{"UpdateSettingsDto", stored_fields(&inner, true), 10};
    s.fields.push_back(
        json::field_of("hasMirrorChyanCdk", &UpdateSettingsDto::has_mirror_chyan_cdk, true, &json::read_bool));
    s.fields.push_back(
        json::optional_field_of("mirrorChyanCdkLength", &UpdateSettingsDto::mirror_chyan_cdk_length, &json::read_u32));
    return s;
  }();
  return spec;
}

// Writes the members without the braces, so each write_json can place them in its own object. The
// interface record therefore comes out flat, with no "settings" key, which is the shape dto_spec
// reads.
void write_stored_members(json::Writer& w, const StoredUpdateSettings& s) {
  w.field("autoCheck", s.auto_check);
  w.field("autoDownload", s.auto_download);
  w.field("checkIntervalHours", s.check_interval_hours);
  w.key("checkSourcePreference");
  write_enum(w, s.check_source_preference);
  w.key("downloadSourcePreference");
  write_enum(w, s.download_source_preference);
  w.key("channel");
  write_enum(w, s.channel);
  w.field("allowPrerelease", s.allow_prerelease);
  w.key("lastAutoCheckAt");
  // A missing time is written as null, so the key is present in every written object.
  if (s.last_auto_check_at) {
    core::write_json(w, *s.last_auto_check_at);
  } else {
    w.null();
  }
}

std::string trimmed(std::string_view text) { return std::string(core::trim_unicode_whitespace(text)); }

}  // namespace

// Examples: 0 becomes 1, 24 stays 24 and 1000 becomes 720.
std::uint32_t clamp_check_interval_hours(std::uint32_t hours) { return hours == 0 ? 1 : std::min(hours, 720u); }

void write_json(json::Writer& w, const StoredUpdateSettings& settings) {
  w.begin_object();
  write_stored_members(w, settings);
  w.end_object();
}

void write_json(json::Writer& w, const UpdateSettingsDto& dto) {
  w.begin_object();
  write_stored_members(w, dto.settings);
  w.field("hasMirrorChyanCdk", dto.has_mirror_chyan_cdk);
  w.field("mirrorChyanCdkLength", dto.mirror_chyan_cdk_length);
  w.end_object();
}

json::Result<StoredUpdateSettings> read_stored_update_settings(const Value& v) {
  return json::read_record(v, stored_spec());
}

json::Result<UpdateSettingsDto> read_update_settings_dto(const Value& v) { return json::read_record(v, dto_spec()); }

fs::path settings_file_path(const fs::path& updates_dir) { return updates_dir / kSettingsFileName; }

namespace {

// settings.json as stored (interval not clamped), created or repaired first.
core::Result<StoredUpdateSettings> load_stored_settings(const fs::path& updates_dir) {
  const fs::path path = settings_file_path(updates_dir);
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    StoredUpdateSettings defaults;
    // If the defaults cannot be written, the caller gets that error and not the defaults.
    if (auto w = core::write_json_atomic(path, defaults); !w) return std::unexpected(w.error());
    return defaults;
  }
  // In the user's configuration folder: a pipe or a device in its place is
  // refused at once, as an unreadable file is.
  auto bytes = core::read_regular_file(path);
  // A read failure leaves the file where it is. Only content that was read and then rejected is
  // replaced.
  if (!bytes) return std::unexpected(bytes.error());
  auto value = json::parse(*bytes);
  // Folds a syntax error and a record error into one result, so text that is not JSON and JSON of
  // the wrong shape take the same repair path.
  json::Result<StoredUpdateSettings> settings =
      value ? read_stored_update_settings(*value) : json::Result<StoredUpdateSettings>(std::unexpected(value.error()));
  if (!settings) {
    // The move comes first, so the rejected content survives under another name. If it fails, no
    // defaults are written and the old file stays in place.
    if (auto moved = move_corrupt_file(path, "settings"); !moved) return std::unexpected(moved.error());
    StoredUpdateSettings defaults;
    if (auto w = core::write_json_atomic(path, defaults); !w) return std::unexpected(w.error());
    return defaults;
  }
  return std::move(*settings);
}

}  // namespace

core::Result<StoredUpdateSettings> load_update_settings_file(const fs::path& updates_dir) {
  auto settings = load_stored_settings(updates_dir);
  // Changes only the returned copy.
  if (settings) settings->check_interval_hours = clamp_check_interval_hours(settings->check_interval_hours);
  return settings;
}

core::Status stamp_last_auto_check(const fs::path& updates_dir, core::Timestamp now) {
  // Uses the load without limits, so the rewrite keeps the interval as it stands in the file: a
  // stored 1000 is still 1000 after the stamp, while load_update_settings_file reports 720.
  auto settings = load_stored_settings(updates_dir);
  if (!settings) return std::unexpected(settings.error());
  settings->last_auto_check_at = now;
  return core::write_json_atomic(settings_file_path(updates_dir), *settings);
}

core::Status save_update_settings(const fs::path& updates_dir, StoredUpdateSettings settings, core::Timestamp now) {
  // The settings came by value, so the caller's copy keeps its own time. Unlike
  // stamp_last_auto_check, this does not read the file first: everything written comes from the
  // argument.
  settings.last_auto_check_at = now;
  return core::write_json_atomic(settings_file_path(updates_dir), settings);
}

core::Result<UpdateSettingsDto> get_update_settings(const UpdaterState& state, platform::CredentialStore& store) {
  auto settings = load_update_settings_file(state.updates_dir());
  if (!settings) return std::unexpected(settings.error());
  // A failing credential store does not fail this call; the settings are still returned, with the
  // key shown as absent.
  MirrorKeyStatus key = mirror_key_status(store, state.key_entry());
  return UpdateSettingsDto{std::move(*settings), key.has_key, key.length};
}

core::Result<UpdateSettingsDto> save_update_settings_with_cdk(const UpdaterState& state,
                                                              platform::CredentialStore& store,
                                                              const UpdateSettingsDto& dto) {
  // Loaded for the time of the last check, since the copy held by the interface may be older than
  // a check that has run since. It also means that an unreadable file ends the save before
  // anything is written.
  auto loaded = load_update_settings_file(state.updates_dir());
  if (!loaded) return std::unexpected(loaded.error());
  StoredUpdateSettings stored = dto.settings;
  stored.check_interval_hours = clamp_check_interval_hours(stored.check_interval_hours);
  stored.last_auto_check_at = loaded->last_auto_check_at;
  if (auto w = core::write_json_atomic(settings_file_path(state.updates_dir()), stored); !w) {
    return std::unexpected(w.error());
  }
  // Asked from the store again, so the answer shows the real key status and not what the argument
  // claimed.
  MirrorKeyStatus key = mirror_key_status(store, state.key_entry());
  return UpdateSettingsDto{std::move(stored), key.has_key, key.length};
}

// The fixed code lets callers recognise any store failure, while the store's own message is kept
// after the prefix.
core::AppError key_store_error(const core::AppError& store_error) {
  return core::new_app_error("updateSecureStoreUnavailable", "系统安全存储不可用：" + store_error.message);
}

MirrorKeyStatus mirror_key_status(platform::CredentialStore& store, const KeyStoreEntry& entry) {
  // Asks has_mirror_chyan_cdk first because it tells a failing store from an absent key;
  // read_mirror_chyan_cdk answers none for both, which would leave nothing to log.
  auto has = has_mirror_chyan_cdk(store, entry);
  if (!has) {
    core::log_line("failed to read MirrorChyan CDK from secure storage: " + core::to_string(has.error()));
    return {};
  }
  if (!*has) return {};
  MirrorKeyStatus status{true, std::nullopt};
  // This is a second read of the store. Should it fail after the first one worked, the status says
  // that a key exists but gives no length. The length counts bytes of the trimmed key, not
  // characters.
  if (auto key = read_mirror_chyan_cdk(store, entry)) status.length = static_cast<std::uint32_t>(key->size());
  return status;
}

std::optional<std::string> read_mirror_chyan_cdk(platform::CredentialStore& store, const KeyStoreEntry& entry) {
  auto secret = store.read_secret(entry.service, entry.entry);
  // Two levels: the outer test is a failed read, the inner one a store without such an entry.
  if (!secret || !*secret) return std::nullopt;
  std::string key = trimmed(**secret);
  if (key.empty()) return std::nullopt;
  return key;
}

core::Result<bool> has_mirror_chyan_cdk(platform::CredentialStore& store, const KeyStoreEntry& entry) {
  auto secret = store.read_secret(entry.service, entry.entry);
  // Here a failure is passed on as an error, so that "no key" means the store really answered.
  if (!secret) return std::unexpected(key_store_error(secret.error()));
  return secret->has_value() && !core::trim_unicode_whitespace(**secret).empty();
}

core::Status save_mirror_chyan_cdk(platform::CredentialStore& store, const KeyStoreEntry& entry, std::string_view key) {
  // Trimmed before the test, so a key of spaces alone is refused, and the stored text equals what
  // read_mirror_chyan_cdk returns later.
  const std::string value = trimmed(key);
  if (value.empty()) return std::unexpected(core::new_app_error("mirrorChyanCdkEmpty", "Mirror酱 CDK 不能为空"));
  if (auto w = store.write_secret(entry.service, entry.entry, value); !w) {
    return std::unexpected(key_store_error(w.error()));
  }
  return {};
}

core::Status clear_mirror_chyan_cdk(platform::CredentialStore& store, const KeyStoreEntry& entry) {
  if (auto d = store.delete_secret(entry.service, entry.entry); !d) return std::unexpected(key_store_error(d.error()));
  return {};
}

}  // namespace zv::updater::state
