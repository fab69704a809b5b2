/*
 * Builds error records from the failures of other layers and turns them into JSON or text for
 * reporting. The converters all end in new_app_error, which starts with no details;
 * app_error_with_detail adds them afterwards. A change to the object built by app_error_to_json
 * also changes the text of command_error_to_invoke_error.
 */
#include "core/app_error.h"

#include <cstring>

#include <fmt/format.h>

#include "core/json/json.h"

namespace zv::core {

AppError new_app_error(std::string_view code, std::string_view message) {
  return AppError{std::string(code), std::string(message), {}};
}

// The record is taken by value, so an error passed as an lvalue stays as it was and only the
// returned one carries the detail.
AppError app_error_with_detail(AppError error, std::string_view key, std::string_view value) {
  error.details.insert_or_assign(std::string(key), std::string(value));
  return error;
}

AppError app_error_from_errno(int errnum) {
  char buf[256];
  // GNU strerror_r returns the message, possibly not in buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return new_app_error("io", fmt::format("{} (os error {})", text, errnum));
}

AppError app_error_from_io(const std::error_code& ec) {
  // Only in these two categories is the value an errno number. Others number their errors their
  // own way, so their own message is used, without the "(os error N)" suffix.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return app_error_from_errno(ec.value());
  }
  return new_app_error("io", ec.message());
}

AppError app_error_io_text(std::string_view description) { return new_app_error("io", description); }

AppError app_error_from_json(const json::Error& error) { return new_app_error("json", error.to_string()); }

AppError app_error_from_framework(std::string_view text) { return new_app_error(kFrameworkErrorCode, text); }

json::Value app_error_to_json(const AppError& error) {
  json::Value v = json::Value::object();
  v.set("code", error.code);
  v.set("message", error.message);
  if (!error.details.empty()) {
    json::Value details = json::Value::object();
    for (const auto& [k, val] : error.details) details.set(k, val);
    v.set("details", std::move(details));
  }
  return v;
}

std::string command_error_to_invoke_error(const AppError& error) { return json::to_string(app_error_to_json(error)); }

std::string to_string(const AppError& error) { return fmt::format("{}: {}", error.code, error.message); }

std::string to_debug_string(const AppError& error) {
  std::string out = "AppError { code: ";
  json::append_quoted(out, error.code);
  out += ", message: ";
  json::append_quoted(out, error.message);
  out += ", details: {";
  bool first = true;
  for (const auto& [k, v] : error.details) {
    // The separator goes before each entry but the first, so no details at all give {}.
    out += first ? "" : ", ";
    first = false;
    json::append_quoted(out, k);
    out += ": ";
    json::append_quoted(out, v);
  }
  out += "} }";
  return out;
}

}  // namespace zv::core
