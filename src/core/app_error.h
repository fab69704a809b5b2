// AppError: the one error record of every command, store and service.
//
// A plain value: built with new_app_error, enriched with app_error_with_detail,
// passed up by value inside std::expected<T, AppError> and consumed where it is
// reported. Errors of other layers (the file system, JSON, the window framework)
// become an AppError where they occur. Safe to move between threads.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

namespace zv::json {
class Value;
struct Error;
}  // namespace zv::json

namespace zv::core {

struct AppError {
  std::string code;
  std::string message;
  // Ordered by key, byte by byte (std::less<std::string> compares as unsigned bytes).
  std::map<std::string, std::string> details;

  bool operator==(const AppError&) const = default;
};

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

// The code given to every converted error of the window framework.
inline constexpr std::string_view kFrameworkErrorCode = "webview";

AppError new_app_error(std::string_view code, std::string_view message);
// Stores value under key (replacing an existing value) and hands the error back,
// so that calls chain: app_error_with_detail(new_app_error(...), "noteId", id).
AppError app_error_with_detail(AppError error, std::string_view key, std::string_view value);

// "io": the system's message for the error number, then " (os error N)".
AppError app_error_from_io(const std::error_code& ec);
// "io" from the current errno, prefixed by nothing.
AppError app_error_from_errno(int errnum);
// "io" with a description of an error that carries no number.
AppError app_error_io_text(std::string_view description);
// "json": the reader's text with its " at line L column C" suffix.
AppError app_error_from_json(const json::Error& error);
AppError app_error_from_framework(std::string_view text);

// {"code":..,"details":{..},"message":..}; details only when not empty.
json::Value app_error_to_json(const AppError& error);
// Compact text of app_error_to_json: the rejection value of a failed command.
std::string command_error_to_invoke_error(const AppError& error);

// "code: message".
std::string to_string(const AppError& error);
// AppError { code: "..", message: "..", details: {"k": "v"} }
std::string to_debug_string(const AppError& error);

}  // namespace zv::core
