// The command table: every command the interface may invoke, by exact name.
//
// A row is declared with its parameters and its body:
//
//   table.add_sync("notes_get", params(text("id")),
//                  [](const std::string& id) -> Result<NoteContent> { ... });
//
// Parameters are decoded in declaration order; the first that fails rejects the
// call with its text as a JSON string and the body does not run. The body's
// value is encoded with write_json (nothing as null, RawBytes as the bytes
// themselves, JsonText as its text); its AppError is rejected with command_error_to_invoke_error.
// Synchronous rows run on the thread that delivers the call (the main thread);
// asynchronous rows run as tasks of the runtime and answer from there (their
// bodies put long waits on its blocking pool).
// The table is filled once at start-up and read-only afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/json/json.h"

namespace zv::platform {
class AppHandle;
}

namespace zv::app {

using core::AppError;
using core::Result;

// Bytes answered as they are (images_read).
struct RawBytes {
  std::string bytes;
  std::string content_type = "application/octet-stream";
};

// A value already written as compact JSON text, answered as it is.
struct JsonText {
  std::string text;
};

// One call, as the bridge delivers it.
struct Invocation {
  std::string command;
  // The JSON document of the arguments, or the raw request body.
  std::variant<json::Value, std::string> payload;
  // Request headers, names in lower case.
  std::map<std::string, std::string> headers;
  // Label of the calling window; empty when the web view is not a window's.
  std::string window_label;
  platform::AppHandle* app = nullptr;
};

// The answer to one call.
struct Answer {
  bool ok = true;    // resolved (true) or rejected (false)
  bool raw = false;  // body holds raw bytes instead of JSON text
  std::string body;  // compact JSON text, or the raw bytes
  std::string content_type = "application/json";
};
using Responder = std::function<void(Answer)>;

// ---- Parameter decoders ----
// Each has `using type` and `std::expected<type, std::string> decode(const Invocation&, std::string_view command)
// const`.

// Rejection texts (JSON strings), as the page receives them:
//   "invalid args `KEY` for command `COMMAND`: REASON"
//   missing key:  REASON = "command COMMAND missing required key KEY"
//   wrong type:   REASON = "invalid type: integer `5`, expected a string"
//   raw body:     REASON = "expected a JSON value, found raw bytes"
//   not a window: "command COMMAND must be called from a window"
//   no state:     "state not managed for parameter `NAME` of command `COMMAND`"
//   unknown:      "command COMMAND not found" (unknown_command_text)
namespace detail {
// The member `key` of an object payload; nullptr when absent, when the payload
// is not an object, and for a raw payload.
const json::Value* keyed(const Invocation& inv, std::string_view key);
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// The whole rejection for a key that was not found: its invalid-args text, or
// the raw-bytes text when the payload is raw.
std::string missing_key(std::string_view command, std::string_view key);
std::string missing_key(const Invocation& inv, std::string_view command, std::string_view key);
std::shared_ptr<void> find_state(const Invocation& inv, std::type_index type);
}  // namespace detail

std::string unknown_command_text(std::string_view command);

struct text {
  using type = std::string;
  std::string_view key;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const;
};
struct opt_text {
  using type = std::optional<std::string>;
  std::string_view key;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const;
};
// A text that names a file or becomes part of a path or file name: as `text`
// and `opt_text`, and refused when it holds a NUL character, which the system
// would take as the end of the name (so another file would be touched).
//   REASON = "a path or file name may not hold a NUL character"
struct path_text {
  using type = std::string;
  std::string_view key;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const;
};
struct opt_path_text {
  using type = std::optional<std::string>;
  std::string_view key;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const;
};
// Whether a text holds a NUL character, and the reason path_text gives for it
// (record readers whose fields become paths give the same reason).
bool holds_nul(std::string_view text);
inline constexpr std::string_view kNulInPathReason = "a path or file name may not hold a NUL character";
struct flag {
  using type = bool;
  std::string_view key;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const;
};
struct number {
  using type = double;
  std::string_view key;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const;
};
struct text_list {
  using type = std::vector<std::string>;
  std::string_view key;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const;
};
// A record or enumeration read by its owner's reader from the argument value.
template <class T>
struct record {
  using type = T;
  std::string_view key;
  json::Result<T> (*reader)(const json::Value&);
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const {
    const json::Value* v = detail::keyed(inv, key);
    if (!v) return std::unexpected(detail::missing_key(inv, command, key));
    auto r = reader(*v);
    if (!r) return std::unexpected(detail::invalid_args(command, key, r.error().message));
    return std::move(*r);
  }
};
// An optional record: absent or null is no value; any other value is read by
// the owner's reader (a failure rejects the call).
template <class T>
struct opt_record {
  using type = std::optional<T>;
  std::string_view key;
  json::Result<T> (*reader)(const json::Value&);
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const {
    if (std::holds_alternative<std::string>(inv.payload))
      return std::unexpected(detail::missing_key(inv, command, key));
    const json::Value* v = detail::keyed(inv, key);
    if (!v || v->is_null()) return std::optional<T>();
    auto r = reader(*v);
    if (!r) return std::unexpected(detail::invalid_args(command, key, r.error().message));
    return std::optional<T>(std::move(*r));
  }
};
// The running application.
struct app_handle {
  using type = platform::AppHandle*;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view) const { return inv.app; }
};
// The calling window's label; refused for a web view that is not a window's.
struct calling_window {
  using type = std::string;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const;
};
// A registered state (platform::AppHandle::manage), shared with its owner.
template <class T>
struct managed {
  using type = std::shared_ptr<T>;
  std::string_view name;  // the parameter's name in rejection texts
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view command) const {
    auto v = detail::find_state(inv, std::type_index(typeid(T)));
    if (!v) return std::unexpected(fmt::format("state not managed for parameter `{}` of command `{}`", name, command));
    return std::static_pointer_cast<T>(std::move(v));
  }
};
// A registered state that a command can do without: null while none is
// registered (commands use it for services whose absence means "do nothing").
template <class T>
struct optional_managed {
  using type = std::shared_ptr<T>;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view) const {
    return std::static_pointer_cast<T>(detail::find_state(inv, std::type_index(typeid(T))));
  }
};
// The whole request (payload and headers).
struct whole_request {
  using type = const Invocation*;
  std::expected<type, std::string> decode(const Invocation& inv, std::string_view) const { return &inv; }
};

template <class... D>
std::tuple<D...> params(D... d) {
  return std::tuple<D...>(std::move(d)...);
}

// ---- Result encoding ----

Answer encode_error(const AppError& e);
Answer reject_text(std::string_view text);  // a JSON string

// A value handed over as an rvalue gives its text or bytes to the answer without a
// copy (the note list's answer is megabytes).
template <class V>
Answer encode_value(V&& v) {
  using T = std::remove_cvref_t<V>;
  if constexpr (std::is_same_v<T, RawBytes>) {
    return Answer{true, true, std::forward<V>(v).bytes, std::forward<V>(v).content_type};
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return Answer{true, false, std::forward<V>(v).text};
  } else {
    json::Writer w(json::Style::compact);
    write_json(w, v);
    return Answer{true, false, w.take()};
  }
}

template <class R>
Answer encode_result(R&& r) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, core::Status>) {
    if (!r) return encode_error(r.error());
    return Answer{true, false, "null"};
  } else if constexpr (requires { typename T::error_type; }) {
    if (!r) return encode_error(r.error());
    return encode_value(*std::forward<R>(r));
  } else if constexpr (std::is_void_v<T>) {
    return Answer{true, false, "null"};
  } else {
    return encode_value(std::forward<R>(r));
  }
}

// ---- The table ----

class CommandTable {
 public:
  using Runner = std::function<Answer(const Invocation&)>;

  struct Row {
    bool async = false;
    Runner run;
  };

  template <class... D, class F>
  void add_sync(std::string name, std::tuple<D...> ps, F body) {
    add(std::move(name), false, std::move(ps), std::move(body));
  }
  template <class... D, class F>
  void add_async(std::string name, std::tuple<D...> ps, F body) {
    add(std::move(name), true, std::move(ps), std::move(body));
  }

  const Row* find(std::string_view name) const;
  std::size_t size() const { return rows_.size(); }
  std::vector<std::string> names() const;

 private:
  template <class... D, class F>
  void add(std::string name, bool async, std::tuple<D...> ps, F body) {
    std::string cmd = name;
    Runner run = [cmd, ps = std::move(ps), body = std::move(body)](const Invocation& inv) -> Answer {
      return decode_and_call(cmd, inv, ps, body, std::index_sequence_for<D...>{});
    };
    rows_.insert_or_assign(std::move(name), Row{async, std::move(run)});
  }

  template <class Tuple, class F, std::size_t... I>
  static Answer decode_and_call(const std::string& cmd, const Invocation& inv, const Tuple& ps, const F& body,
                                std::index_sequence<I...>) {
    std::tuple<std::optional<typename std::tuple_element_t<I, Tuple>::type>...> values;
    std::string failure;
    bool ok = true;
    // Decode in order, stopping at the first failure.
    (void)((decode_one(cmd, inv, std::get<I>(ps), std::get<I>(values), failure, ok)) && ...);
    if (!ok) return reject_text(failure);
    if constexpr (std::is_void_v<decltype(body(std::move(*std::get<I>(values))...))>) {
      body(std::move(*std::get<I>(values))...);
      return Answer{true, false, "null"};
    } else {
      return encode_result(body(std::move(*std::get<I>(values))...));
    }
  }

  template <class D, class V>
  static bool decode_one(const std::string& cmd, const Invocation& inv, const D& d, V& slot, std::string& failure,
                         bool& ok) {
    auto r = d.decode(inv, cmd);
    if (!r) {
      failure = std::move(r.error());
      ok = false;
      return false;
    }
    slot.emplace(std::move(*r));
    return true;
  }

  std::unordered_map<std::string, Row> rows_;
};

}  // namespace zv::app
