/*
 * Decides whether an HTTP request may go on and which window it speaks for. One secret drawn at
 * construction covers the whole run, while each window label has its own random token in a map
 * guarded by the mutex. A page first enters by its token, gets the secret as a cookie, and then
 * shows both on later calls. The secret and the address strings are read without the lock, so
 * set_address has to run before requests are checked.
 */
#include "platform/headless/loopback_gate.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include "core/digest.h"

namespace zv::platform::headless {

std::string random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // No secure randomness: refuse to run with a guessable secret.
    std::abort();
  }
  return core::hex_lower(bytes);
}

namespace {

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how much of
// a guess was right. The sizes are compared first because it reads a.size() bytes from both sides.
bool equal_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// An absent header and an empty one both give an empty view. The view points into the map and is
// valid only as long as the map's entry.
std::string_view header(const std::map<std::string, std::string>& h, const char* name) {
  auto it = h.find(name);
  return it == h.end() ? std::string_view{} : std::string_view(it->second);
}

// The value of one cookie in a Cookie header ("a=1; zv_secret=..").
std::optional<std::string_view> cookie_value(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    std::size_t end = cookies.find(';');
    std::string_view part = cookies.substr(0, end);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    std::size_t eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
    if (end == std::string_view::npos) break;
    // For "a=1; zv_secret=ab" the first pass removes "a=1;" and leaves " zv_secret=ab", whose
    // leading space the next pass strips.
    cookies.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The referring address is one of the application's pages: its index page at
// the origin, with any query. A document the page went on to (blob:,
// about:blank) sends none.
bool from_own_page(std::string_view referer, std::string_view origin) {
  // Every string starts with an empty one, so an unset origin has to be refused explicitly.
  if (origin.empty() || !referer.starts_with(origin)) return false;
  std::string_view rest = referer.substr(origin.size());
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  // Exact matches also settle the port: with an origin ending in ":4000", a referer on ":40001/"
  // leaves "1/" and is refused.
  return path.empty() || path == "/" || path == "/index.html";
}

}  // namespace

LoopbackGate::LoopbackGate() : secret_(random_token()) {}

void LoopbackGate::set_address(std::string_view host, std::uint16_t port) {
  host_ = fmt::format("{}:{}", host, port);
  origin_ = "http://" + host_;
}

std::string LoopbackGate::add_window(std::string_view label) {
  std::string token = random_token();
  std::lock_guard lock(mutex_);
  // A label keeps one token at most, so adding a window again makes its earlier token invalid.
  for (auto it = labels_by_token_.begin(); it != labels_by_token_.end();) {
    it = it->second == label ? labels_by_token_.erase(it) : std::next(it);
  }
  labels_by_token_.emplace(token, std::string(label));
  return token;
}

void LoopbackGate::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto it = labels_by_token_.begin(); it != labels_by_token_.end();) {
    it = it->second == label ? labels_by_token_.erase(it) : std::next(it);
  }
}

std::optional<std::string> LoopbackGate::token_of(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [token, l] : labels_by_token_) {
    if (l == label) return token;
  }
  return std::nullopt;
}

std::optional<std::string> LoopbackGate::label_of(std::string_view token) const {
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Compares entry by entry instead of using find, whose ordering comparison stops at the first
  // differing byte.
  for (const auto& [t, label] : labels_by_token_) {
    if (equal_secret(t, token)) return label;
  }
  return std::nullopt;
}

// Expects the path without its query: "/__zv/events?window=ab" would count as other.
RequestKind LoopbackGate::kind_of(std::string_view path) {
  if (path.starts_with("/__zv/window/")) return RequestKind::window_entry;
  if (path.starts_with("/__zv/invoke/")) return RequestKind::invoke;
  if (path == "/__zv/events") return RequestKind::events;
  return RequestKind::other;
}

GateResult LoopbackGate::check(std::string_view path, const std::map<std::string, std::string>& headers,
                               std::string_view window_token) const {
  if (header(headers, "host") != host_) return {403, "host not allowed", {}};
  RequestKind kind = kind_of(path);
  // Comes before the cookie test because a browser opening its first window has no secret yet.
  if (kind == RequestKind::window_entry) {
    auto label = label_of(path.substr(std::string_view("/__zv/window/").size()));
    if (!label) return {404, "unknown window", {}};
    return {0, {}, *label};
  }
  auto secret = cookie_value(header(headers, "cookie"), "zv_secret");
  if (!secret || !equal_secret(*secret, secret_)) return {401, "missing or wrong secret", {}};
  std::string_view origin = header(headers, "origin");
  bool needs_origin = kind == RequestKind::invoke || kind == RequestKind::events;
  // Other requests may lack an Origin, as browsers leave it out of plain page loads, but one that
  // is present has to match.
  if ((needs_origin || headers.contains("origin")) && origin != origin_) return {403, "origin not allowed", {}};
  if (kind == RequestKind::invoke && !from_own_page(header(headers, "referer"), origin_)) {
    return {403, "not called from the application's page", {}};
  }
  auto label = label_of(window_token);
  if ((kind == RequestKind::invoke || kind == RequestKind::events) && !label) return {403, "unknown window", {}};
  // For requests of kind other, an unknown window token is no refusal; the label is just empty.
  return {0, {}, label.value_or(std::string())};
}

std::string LoopbackGate::secret_cookie() const {
  // HttpOnly hides the secret from page scripts, and SameSite=Strict keeps browsers from sending
  // it with requests started by other sites.
  return fmt::format("zv_secret={}; Path=/; HttpOnly; SameSite=Strict", secret_);
}

}  // namespace zv::platform::headless
