/*
 * Decodes the arguments of one call into typed values, words the rejections and looks rows up by
 * name. A decoder that takes a key finds its member through detail::keyed, and its failures go
 * through detail::invalid_args, so they share one wording. The text it returns is still plain;
 * CommandTable::decode_and_call passes the first failure to reject_text, which makes it a JSON
 * string. Decoding only reads the Invocation, and the lookups only read rows_.
 */
#include "app/command_table.h"

#include <algorithm>

#include "platform/app_handle.h"

namespace zv::app {

namespace detail {

// The pointer leads into inv.payload and is good only as long as the Invocation. Null does not say
// why nothing was found, so callers turn to missing_key or test for a raw body themselves.
const json::Value* keyed(const Invocation& inv, std::string_view key) {
  const auto* value = std::get_if<json::Value>(&inv.payload);
  if (value == nullptr || !value->is_object()) return nullptr;
  return value->find(key);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The reason names command and key again, so key `id` of `notes_get` gives "invalid args `id` for
// command `notes_get`: command notes_get missing required key id".
std::string missing_key(std::string_view command, std::string_view key) {
  return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
}

std::string missing_key(const Invocation& inv, std::string_view command, std::string_view key) {
  // Only raw bytes get their own reason; a JSON payload that is not an object, such as an array,
  // is reported as a missing key.
  if (std::holds_alternative<std::string>(inv.payload)) {
    return invalid_args(command, key, "expected a JSON value, found raw bytes");
  }
  return missing_key(command, key);
}

// The pointer comes back untyped and managed<T> casts it statically, so the index must be that of
// the same T. Without an application, managed rejects the call and optional_managed yields null.
std::shared_ptr<void> find_state(const Invocation& inv, std::type_index type) {
  if (inv.app == nullptr) return nullptr;
  return inv.app->states().find(type);
}

}  // namespace detail

namespace {

std::string wrong_type(std::string_view command, std::string_view key, const json::Value& v,
                       std::string_view expected) {
  return detail::invalid_args(command, key, json::invalid_type(v, expected).message);
}

}  // namespace

std::string unknown_command_text(std::string_view command) { return fmt::format("command {} not found", command); }

std::expected<text::type, std::string> text::decode(const Invocation& inv, std::string_view command) const {
  const json::Value* v = detail::keyed(inv, key);
  if (!v) return std::unexpected(detail::missing_key(inv, command, key));
  if (!v->is_string()) return std::unexpected(wrong_type(command, key, *v, "a string"));
  return v->as_string();
}

std::expected<opt_text::type, std::string> opt_text::decode(const Invocation& inv, std::string_view command) const {
  // keyed gives null for a raw body too, so without this test raw bytes would pass as an absent
  // optional argument.
  if (std::holds_alternative<std::string>(inv.payload)) {
    return std::unexpected(detail::missing_key(inv, command, key));
  }
  const json::Value* v = detail::keyed(inv, key);
  // A JSON payload that is no object also counts as absent here, where `text` would reject it.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(wrong_type(command, key, *v, "a string"));
  return std::optional<std::string>(v->as_string());
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::expected<path_text::type, std::string> path_text::decode(const Invocation& inv, std::string_view command) const {
  auto value = text{key}.decode(inv, command);
  if (value && holds_nul(*value)) return std::unexpected(detail::invalid_args(command, key, kNulInPathReason));
  return value;
}

std::expected<opt_path_text::type, std::string> opt_path_text::decode(const Invocation& inv,
                                                                      std::string_view command) const {
  auto value = opt_text{key}.decode(inv, command);
  // The outer layer is a decoding failure, the inner one an absent value; both pass through
  // unchanged.
  if (value && *value && holds_nul(**value)) {
    return std::unexpected(detail::invalid_args(command, key, kNulInPathReason));
  }
  return value;
}

std::expected<flag::type, std::string> flag::decode(const Invocation& inv, std::string_view command) const {
  const json::Value* v = detail::keyed(inv, key);
  if (!v) return std::unexpected(detail::missing_key(inv, command, key));
  if (!v->is_bool()) return std::unexpected(wrong_type(command, key, *v, "a boolean"));
  return v->as_bool();
}

std::expected<number::type, std::string> number::decode(const Invocation& inv, std::string_view command) const {
  const json::Value* v = detail::keyed(inv, key);
  if (!v) return std::unexpected(detail::missing_key(inv, command, key));
  if (!v->is_number()) return std::unexpected(wrong_type(command, key, *v, "f64"));
  return v->as_double();
}

std::expected<text_list::type, std::string> text_list::decode(const Invocation& inv, std::string_view command) const {
  const json::Value* v = detail::keyed(inv, key);
  if (!v) return std::unexpected(detail::missing_key(inv, command, key));
  if (!v->is_array()) return std::unexpected(wrong_type(command, key, *v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v->as_array().size());
  // One bad item rejects the whole list under the list's key: ["a", 5] fails on the 5. An empty
  // array yields an empty list.
  for (const json::Value& item : v->as_array()) {
    if (!item.is_string()) return std::unexpected(wrong_type(command, key, item, "a string"));
    out.push_back(item.as_string());
  }
  return out;
}

std::expected<calling_window::type, std::string> calling_window::decode(const Invocation& inv,
                                                                        std::string_view command) const {
  // The label comes from the bridge's own field, so the arguments sent by the page play no part in
  // it.
  if (inv.window_label.empty()) return std::unexpected(fmt::format("command {} must be called from a window", command));
  return inv.window_label;
}

Answer encode_error(const AppError& e) { return Answer{false, false, core::command_error_to_invoke_error(e)}; }

Answer reject_text(std::string_view text) {
  std::string body;
  json::append_quoted(body, text);
  return Answer{false, false, std::move(body)};
}

const CommandTable::Row* CommandTable::find(std::string_view name) const {
  // The map is keyed by std::string without a transparent hash, hence the temporary. The returned
  // pointer survives later additions, but adding the same name again overwrites the row it points
  // to.
  auto it = rows_.find(std::string(name));
  return it == rows_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const auto& [name, row] : rows_) out.push_back(name);
  // The hash map's order is unspecified; sorting makes the list repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zv::app
