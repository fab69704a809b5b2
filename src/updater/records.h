// The updater's shared records: the persistent update state (state.json, read
// and written by the application and the update helper alike), the update
// error, the check result and the enumerations whose words appear in them.
//
// Writers put every key in the record's fixed order, an empty optional value
// as null, never leaving a key out; the file form is pretty JSON (through
// core::write_json_atomic), the interface form compact JSON. Time stamps are
// written in UTC with no fraction or with 3, 6 or 9 fraction digits and a
// final Z; they are read in a relaxed RFC 3339 form with any offset.
//
// Readers take a record as a JSON object (keys matched exactly, unknown keys
// skipped, a repeated key refused, required keys tested in field order) or as
// an array holding exactly one value per field. An enumeration word is read
// from a JSON string or from an object with exactly one member whose key is
// the word and whose value is null.
//
// Plain values and pure functions: any thread may use them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/time.h"

namespace zv::updater {

enum class UpdateStatus { idle, checking, available, downloading, downloaded, installing, install_scheduled, failed };
enum class UpdateChannel { stable, beta };
enum class CheckSourcePreference { mirror_chyan_first, github_first };
enum class DownloadSourcePreference { mirror_chyan_first, github_first };
enum class UpdateSource { mirror_chyan, github };
enum class InstallMode { apply, test };
enum class InstallKind { windows_nsis, windows_portable, windows_msix, macos_app_bundle, unknown };
enum class UpdateCheckStatus { not_available, available, failed };
enum class InstallPrepareReportStatus { ready, failed };
// The operating system and processor a build is for.
enum class UpdateOs { windows, macos, unsupported };
enum class UpdateArch { x86_64, aarch64, unsupported };

// The words of each enumeration in declaration order (index = enumerator value).
template <class E>
struct EnumWords;

template <>
struct EnumWords<UpdateStatus> {
  static constexpr std::array<std::string_view, 8> words{"idle",       "checking",   "available",        "downloading",
                                                         "downloaded", "installing", "installScheduled", "failed"};
};
template <>
struct EnumWords<UpdateChannel> {
  static constexpr std::array<std::string_view, 2> words{"stable", "beta"};
};
template <>
struct EnumWords<CheckSourcePreference> {
  static constexpr std::array<std::string_view, 2> words{"mirrorChyanFirst", "githubFirst"};
};
template <>
struct EnumWords<DownloadSourcePreference> {
  static constexpr std::array<std::string_view, 2> words{"mirrorChyanFirst", "githubFirst"};
};
template <>
struct EnumWords<UpdateSource> {
  static constexpr std::array<std::string_view, 2> words{"mirrorChyan", "github"};
};
template <>
struct EnumWords<InstallMode> {
  static constexpr std::array<std::string_view, 2> words{"apply", "test"};
};
template <>
struct EnumWords<InstallKind> {
  static constexpr std::array<std::string_view, 5> words{"windowsNsis", "windowsPortable", "windowsMsix",
                                                         "macosAppBundle", "unknown"};
};
template <>
struct EnumWords<UpdateCheckStatus> {
  static constexpr std::array<std::string_view, 3> words{"notAvailable", "available", "failed"};
};
template <>
struct EnumWords<InstallPrepareReportStatus> {
  static constexpr std::array<std::string_view, 2> words{"ready", "failed"};
};
template <>
struct EnumWords<UpdateOs> {
  static constexpr std::array<std::string_view, 3> words{"windows", "macos", "unsupported"};
};
template <>
struct EnumWords<UpdateArch> {
  static constexpr std::array<std::string_view, 3> words{"x86_64", "aarch64", "unsupported"};
};

template <class E>
constexpr std::string_view to_word(E value) {
  return EnumWords<E>::words[static_cast<std::size_t>(value)];
}

// Reads the index of a word: a string that equals one of the words, or an
// object {"word": null}. Errors: "unknown variant `x`, expected `a` or `b`"
// (or "one of `a`, `b`, ..."); "invalid type: ..., expected string or map";
// "invalid value: ..., expected map with a single key".
json::Result<std::size_t> read_enum_index(const json::Value& v, std::span<const std::string_view> words);

template <class E>
json::Result<E> read_enum(const json::Value& v) {
  auto index = read_enum_index(v, EnumWords<E>::words);
  if (!index) return std::unexpected(index.error());
  return static_cast<E>(*index);
}

template <class E>
void write_enum(json::Writer& w, E value) {
  w.string(to_word(value));
}

// A time stamp of an updater record: the relaxed RFC 3339 reading of
// core::parse_rfc3339, also with white space before the offset.
json::Result<core::Timestamp> read_update_timestamp(const json::Value& v);

struct UpdateErrorDto {
  std::string code;
  std::string message;
  bool recoverable = false;
  std::optional<std::string> action;

  bool operator==(const UpdateErrorDto&) const = default;
};

struct UpdateStateDto {
  UpdateStatus status = UpdateStatus::idle;
  std::string current_version;
  std::optional<std::string> latest_version;
  UpdateChannel channel = UpdateChannel::stable;
  std::optional<std::string> asset_name;
  std::optional<std::string> asset_path;
  std::optional<std::string> asset_sha256;
  std::optional<std::uint64_t> asset_size;
  std::optional<std::string> asset_url;
  std::optional<UpdateSource> source;
  std::optional<core::Timestamp> checked_at;
  std::optional<core::Timestamp> downloaded_at;
  std::optional<std::string> install_log_path;
  std::optional<InstallMode> install_mode;
  std::optional<core::Timestamp> install_started_at;
  std::optional<core::Timestamp> install_scheduled_at;
  std::optional<InstallKind> install_kind;
  std::optional<UpdateErrorDto> last_error;

  bool operator==(const UpdateStateDto&) const = default;
};

// Written only (the result of a check).
struct UpdateCheckResult {
  UpdateCheckStatus status = UpdateCheckStatus::not_available;
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> release_notes;
  bool mandatory = false;
  bool can_download_from_mirror_chyan = false;
  bool can_download_from_github = false;
  std::optional<UpdateSource> recommended_source;
  std::optional<std::string> asset_url;

  bool operator==(const UpdateCheckResult&) const = default;
};

void write_json(json::Writer& w, const UpdateErrorDto& error);
void write_json(json::Writer& w, const UpdateStateDto& state);
void write_json(json::Writer& w, const UpdateCheckResult& result);

json::Result<UpdateErrorDto> read_update_error(const json::Value& v);
json::Result<UpdateStateDto> read_update_state(const json::Value& v);
// Parses JSON text holding one state record.
json::Result<UpdateStateDto> parse_update_state(std::string_view text);

}  // namespace zv::updater
