/*
 * Turns update records into JSON and reads the state and error records back. Reading goes from
 * parse_update_state() through json::parse to read_update_state(), where a field table pairs each
 * key with the function that converts its value; a failure comes back as an error value. Writing
 * does not use the tables: the write_json overloads spell the same keys out by hand, so a renamed
 * key must be changed in both places.
 */
#include "updater/records.h"

#include <fmt/format.h>

namespace zv::updater {

namespace {

using json::Error;
using json::FieldSpec;
using json::RecordSpec;
using json::Value;

// Builds the tail of the error message by length: two words are joined by "or", while three give
// "one of" and a comma-separated list.
std::string expected_words(std::span<const std::string_view> words) {
  if (words.size() == 1) return fmt::format("`{}`", words[0]);
  if (words.size() == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", words[i]);
  }
  return out;
}

// Compares exactly, so case and surrounding blanks count. The result is the position in the word
// table, so reordering a table changes what a word reads as; for UpdateOs, "macos" gives 1.
json::Result<std::size_t> find_word(const Value& at, std::string_view word, std::span<const std::string_view> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return i;
  }
  return std::unexpected(
      json::custom_error(at, fmt::format("unknown variant `{}`, expected {}", word, expected_words(words))));
}

// The lambda captures the member pointer by value, so the row can outlive this call in the static
// table. The record is assigned only after the word was read successfully.
template <class E>
FieldSpec<UpdateStateDto> enum_field(std::string_view key, E UpdateStateDto::*member) {
  return FieldSpec<UpdateStateDto>{key,
                                   [member](const Value& v, UpdateStateDto& rec) -> std::expected<void, Error> {
                                     auto r = read_enum<E>(v);
                                     if (!r) return std::unexpected(r.error());
                                     rec.*member = *r;
                                     return {};
                                   },
                                   true};
}

template <class E>
FieldSpec<UpdateStateDto> optional_enum_field(std::string_view key, std::optional<E> UpdateStateDto::*member) {
  return FieldSpec<UpdateStateDto>{key,
                                   [member](const Value& v, UpdateStateDto& rec) -> std::expected<void, Error> {
                                     // Null is a valid value here and clears the member, so
                                     // nothing set earlier in rec survives; it does not reach the
                                     // enum reader.
                                     if (v.is_null()) {
                                       rec.*member = std::nullopt;
                                       return {};
                                     }
                                     auto r = read_enum<E>(v);
                                     if (!r) return std::unexpected(r.error());
                                     rec.*member = *r;
                                     return {};
                                   },
                                   false};
}

const RecordSpec<UpdateErrorDto>& update_error_spec() {
  using json::field_of;
  using json::optional_field_of;
  using R = UpdateErrorDto;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The closing 4 equals the number of rows.
  static const RecordSpec<R> spec{"UpdateErrorDto",
                                  {
                                      field_of("code", &R::code, true, &json::read_string),
                                      field_of("message", &R::message, true, &json::read_string),
                                      field_of("recoverable", &R::recoverable, true, &json::read_bool),
                                      optional_field_of("action", &R::action, &json::read_string),
                                  },
                                  4};
  return spec;
}

const RecordSpec<UpdateStateDto>& update_state_spec() {
  using json::field_of;
  using json::optional_field_of;
  using R = UpdateStateDto;
  // The rows stand in the same order as the writes in write_json for UpdateStateDto, which makes
  // the two easy to compare. The closing 18 equals the number of rows.
  static const RecordSpec<R> spec{
      "UpdateStateDto",
      {
          enum_field("status", &R::status),
          field_of("currentVersion", &R::current_version, true, &json::read_string),
          optional_field_of("latestVersion", &R::latest_version, &json::read_string),
          enum_field("channel", &R::channel),
          optional_field_of("assetName", &R::asset_name, &json::read_string),
          optional_field_of("assetPath", &R::asset_path, &json::read_string),
          optional_field_of("assetSha256", &R::asset_sha256, &json::read_string),
          optional_field_of("assetSize", &R::asset_size, &json::read_u64),
          optional_field_of("assetUrl", &R::asset_url, &json::read_string),
          optional_enum_field("source", &R::source),
          optional_field_of("checkedAt", &R::checked_at, &read_update_timestamp),
          optional_field_of("downloadedAt", &R::downloaded_at, &read_update_timestamp),
          optional_field_of("installLogPath", &R::install_log_path, &json::read_string),
          optional_enum_field("installMode", &R::install_mode),
          optional_field_of("installStartedAt", &R::install_started_at, &read_update_timestamp),
          optional_field_of("installScheduledAt", &R::install_scheduled_at, &read_update_timestamp),
          optional_enum_field("installKind", &R::install_kind),
          optional_field_of("lastError", &R::last_error, &read_update_error),
      },
      18};
  return spec;
}

void write_optional_time(json::Writer& w, std::string_view key, const std::optional<core::Timestamp>& t) {
  // Both branches need the key, so it stays in the output even without a time, followed by null.
  w.key(key);
  if (t) {
    core::write_json(w, *t);
  } else {
    w.null();
  }
}

template <class E>
void write_optional_enum(json::Writer& w, std::string_view key, const std::optional<E>& value) {
  w.key(key);
  if (value) {
    write_enum(w, *value);
  } else {
    w.null();
  }
}

}  // namespace

// Accepts a word in two shapes: a plain string such as "macos", or an object with the word as its
// single key and null as the value, as in {"macos": null}. Both give the same index. Other values,
// null and numbers included, are type errors.
json::Result<std::size_t> read_enum_index(const Value& v, std::span<const std::string_view> words) {
  if (v.is_string()) return find_word(v, v.as_string(), words);
  if (v.is_object()) {
    const json::Object& members = v.as_object();
    // This test also guards the front() calls below, which need at least one member; {} and an
    // object with two keys both stop here.
    if (members.size() != 1) return std::unexpected(json::invalid_value(v, v.describe(), "map with a single key"));
    // The key is judged before its value, so an object with an unknown word and a non-null value
    // reports the unknown word.
    auto index = find_word(v, members.front().key, words);
    if (!index) return index;
    if (!members.front().value.is_null()) {
      return std::unexpected(json::invalid_type(members.front().value, "unit variant"));
    }
    return index;
  }
  return std::unexpected(json::invalid_type(v, "string or map"));
}

json::Result<core::Timestamp> read_update_timestamp(const Value& v) {
  if (!v.is_string()) return core::read_timestamp(v);
  // White space between the time (with its fraction) and the offset is dropped.
  const std::string& text = v.as_string();
  // A date, the separator and a time to the second take 10 + 1 + 8 = 19 characters, so index 19 is
  // the first after the seconds. With the ending "12:30:45.25 +02:00", pos moves past the point
  // and two digits to 22, zone stops at 23, and the blank at 22 is left out.
  std::size_t pos = 19;
  if (text.size() > pos && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  }
  std::size_t zone = pos;
  while (zone < text.size() && (text[zone] == ' ' || text[zone] == '\t')) ++zone;
  // Leaves when no blank was found or no text follows it. A text shorter than 19 characters also
  // leaves here, because zone still equals pos, so below this line pos < zone < size holds for
  // both substr calls.
  if (zone == pos || zone >= text.size()) return core::read_timestamp(v);
  Value compact(text.substr(0, pos) + text.substr(zone));
  // The joined text is a new value; giving it the original's line and column lets an error point
  // at the place in the input.
  compact.set_position(v.line(), v.column());
  return core::read_timestamp(compact);
}

void write_json(json::Writer& w, const UpdateErrorDto& error) {
  w.begin_object();
  w.field("code", error.code);
  w.field("message", error.message);
  w.field("recoverable", error.recoverable);
  w.field("action", error.action);
  w.end_object();
}

void write_json(json::Writer& w, const UpdateStateDto& s) {
  w.begin_object();
  w.key("status");
  write_enum(w, s.status);
  w.field("currentVersion", s.current_version);
  w.field("latestVersion", s.latest_version);
  w.key("channel");
  write_enum(w, s.channel);
  w.field("assetName", s.asset_name);
  w.field("assetPath", s.asset_path);
  w.field("assetSha256", s.asset_sha256);
  w.field("assetSize", s.asset_size);
  w.field("assetUrl", s.asset_url);
  write_optional_enum(w, "source", s.source);
  write_optional_time(w, "checkedAt", s.checked_at);
  write_optional_time(w, "downloadedAt", s.downloaded_at);
  w.field("installLogPath", s.install_log_path);
  write_optional_enum(w, "installMode", s.install_mode);
  write_optional_time(w, "installStartedAt", s.install_started_at);
  write_optional_time(w, "installScheduledAt", s.install_scheduled_at);
  write_optional_enum(w, "installKind", s.install_kind);
  w.key("lastError");
  // The UpdateErrorDto overload writes a whole object, so it can follow the key directly as its
  // value.
  if (s.last_error) {
    write_json(w, *s.last_error);
  } else {
    w.null();
  }
  w.end_object();
}

// No field table here reads this result back, so its keys appear only in this function.
void write_json(json::Writer& w, const UpdateCheckResult& r) {
  w.begin_object();
  w.key("status");
  write_enum(w, r.status);
  w.field("currentVersion", r.current_version);
  w.field("latestVersion", r.latest_version);
  w.field("releaseNotes", r.release_notes);
  w.field("mandatory", r.mandatory);
  w.field("canDownloadFromMirrorChyan", r.can_download_from_mirror_chyan);
  w.field("canDownloadFromGithub", r.can_download_from_github);
  write_optional_enum(w, "recommendedSource", r.recommended_source);
  w.field("assetUrl", r.asset_url);
  w.end_object();
}

json::Result<UpdateErrorDto> read_update_error(const Value& v) { return json::read_record(v, update_error_spec()); }

json::Result<UpdateStateDto> read_update_state(const Value& v) { return json::read_record(v, update_state_spec()); }

// Malformed text fails in the first step, and valid JSON that does not fit the state record in the
// second; the caller gets both through the same error type.
json::Result<UpdateStateDto> parse_update_state(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return read_update_state(*value);
}

}  // namespace zv::updater
