/*
 * Reading takes three passes: the arguments are gathered into a map of flags and values, the
 * record's fields are then taken from it in a fixed order, and last the map is searched for keys
 * outside kFlags. The pass decides which error a caller sees: a malformed pair wins over a missing
 * flag, and a missing or invalid value wins over an unknown flag. The kind table serves both
 * directions, so a kind that build_helper_command writes is found again by parse_helper_args.
 */
#include "updater/helper/args.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace zv::updater::helper {

namespace {

// Only the check for unknown flags reads this table. A new flag needs an entry here, a lookup in
// parse_helper_args and a pair in build_helper_command, or written commands are no longer
// accepted.
constexpr std::array<std::string_view, 12> kFlags = {
    "--mode",       "--install-kind", "--wait-pid", "--state-path", "--asset-path",      "--asset-sha256",
    "--asset-size", "--target-path",  "--log-path", "--ready-path", "--current-version", "--target-version",
};

struct KindWord {
  InstallKind kind;
  std::string_view written;
  std::string_view also;  // empty: none
};

constexpr std::array<KindWord, 5> kKindWords = {{
    {InstallKind::windows_nsis, "windows-nsis", "windowsNsis"},
    {InstallKind::windows_portable, "windows-portable", "windowsPortable"},
    {InstallKind::windows_msix, "windows-msix", "windowsMsix"},
    {InstallKind::macos_app_bundle, "macos-app-bundle", "macosAppBundle"},
    {InstallKind::unknown, "unknown", ""},
}};

std::string trimmed(std::string_view text) { return std::string(core::trim_unicode_whitespace(text)); }

// One or more digits, optionally after one "+", that fit T.
template <class T>
std::optional<T> read_unsigned(std::string_view text) {
  // Just one sign goes: "+42" reads as 42, while "++42" fails the digit test below because its
  // second "+" is left.
  if (text.starts_with('+')) text.remove_prefix(1);
  // The empty test is needed since all_of is true for an empty range, which is what "" and "+"
  // leave here.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  T value = 0;
  // from_chars reports a number too large for T instead of wrapping it: 4294967295 fits a 32-bit
  // T, 4294967296 gives an error and so nullopt.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view helper_mode_word(HelperMode mode) {
  switch (mode) {
    case HelperMode::apply:
      return "apply";
    case HelperMode::test:
      return "test";
    case HelperMode::watchdog:
      return "watchdog";
  }
  return "test";
}

std::string_view install_kind_flag_word(InstallKind kind) {
  for (const KindWord& w : kKindWords) {
    if (w.kind == kind) return w.written;
  }
  return "unknown";
}

std::expected<HelperArgs, std::string> parse_helper_args(const std::vector<std::string>& args) {
  std::map<std::string, std::string> pairs;
  // Keys sit at even positions, values at odd ones. A value is not inspected for leading dashes,
  // so in "--mode --wait-pid 5" the text "--wait-pid" becomes the value of --mode and "5" is then
  // refused as positional.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& key = args[i];
    if (!core::is_valid_utf8(key)) return std::unexpected("helper arguments must be valid UTF-8");
    if (key.size() < 2 || !key.starts_with("--")) {
      return std::unexpected(fmt::format("unexpected positional argument: {}", key));
    }
    if (pairs.contains(key)) return std::unexpected(fmt::format("duplicate argument: {}", key));
    if (i + 1 >= args.size()) return std::unexpected(fmt::format("missing value for argument: {}", key));
    if (!core::is_valid_utf8(args[i + 1])) {
      return std::unexpected(fmt::format("argument value for {} must be valid UTF-8", key));
    }
    pairs.emplace(key, args[i + 1]);
  }
  // The fields in flag order: a missing flag is reported when its turn comes.
  std::string missing;
  // The returned pointer refers into `pairs`, which does not change after the loop above; on
  // nullptr the message is waiting in `missing`.
  auto value = [&](std::string_view flag) -> const std::string* {
    auto it = pairs.find(std::string(flag));
    if (it == pairs.end()) {
      missing = fmt::format("missing required argument: {}", flag);
      return nullptr;
    }
    return &it->second;
  };

  HelperArgs out;
  const std::string* v = value("--mode");
  if (!v) return std::unexpected(missing);
  const std::string mode = trimmed(*v);
  if (mode == "apply") {
    out.mode = HelperMode::apply;
  } else if (mode == "test") {
    out.mode = HelperMode::test;
  } else if (mode == "watchdog") {
    out.mode = HelperMode::watchdog;
  } else {
    return std::unexpected("invalid value for --mode");
  }
  if (!(v = value("--install-kind"))) return std::unexpected(missing);
  const std::string kind = trimmed(*v);
  // An empty `also` means no second spelling; without the guard, an empty --install-kind value
  // would match such a row.
  const auto word = std::find_if(kKindWords.begin(), kKindWords.end(), [&](const KindWord& w) {
    return kind == w.written || (!w.also.empty() && kind == w.also);
  });
  if (word == kKindWords.end()) return std::unexpected("invalid value for --install-kind");
  out.install_kind = word->kind;
  if (!(v = value("--wait-pid"))) return std::unexpected(missing);
  auto pid = read_unsigned<std::uint32_t>(trimmed(*v));
  if (!pid) return std::unexpected("invalid value for --wait-pid");
  out.wait_pid = *pid;
  if (!(v = value("--state-path"))) return std::unexpected(missing);
  // Paths are taken byte for byte, without the trimming that words, numbers, checksum and versions
  // get, because a space at either end can be part of a file name.
  out.state_path = *v;
  if (!(v = value("--asset-path"))) return std::unexpected(missing);
  out.asset_path = *v;
  if (!(v = value("--asset-sha256"))) return std::unexpected(missing);
  // Lower-casing comes before the digit test, so upper-case A to F is accepted and the record
  // holds a single form that can be compared as text.
  std::string sha = core::ascii_lower(trimmed(*v));
  if (sha.size() != 64 ||
      !std::all_of(sha.begin(), sha.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::unexpected("invalid value for --asset-sha256");
  }
  out.asset_sha256 = std::move(sha);
  if (!(v = value("--asset-size"))) return std::unexpected(missing);
  auto size = read_unsigned<std::uint64_t>(trimmed(*v));
  if (!size) return std::unexpected("invalid value for --asset-size");
  out.asset_size = *size;
  if (!(v = value("--target-path"))) return std::unexpected(missing);
  out.target_path = *v;
  if (!(v = value("--log-path"))) return std::unexpected(missing);
  out.log_path = *v;
  if (!(v = value("--ready-path"))) return std::unexpected(missing);
  out.ready_path = *v;
  if (!(v = value("--current-version"))) return std::unexpected(missing);
  out.current_version = trimmed(*v);
  // The test follows the trimming, so a version of blanks alone is refused too.
  if (out.current_version.empty()) return std::unexpected("argument cannot be empty: --current-version");
  if (!(v = value("--target-version"))) return std::unexpected(missing);
  out.target_version = trimmed(*v);
  if (out.target_version.empty()) return std::unexpected("argument cannot be empty: --target-version");

  // The map is ordered by key, so of several unknown flags the one that sorts first is named,
  // whatever their order on the command line.
  for (const auto& entry : pairs) {
    if (std::find(kFlags.begin(), kFlags.end(), entry.first) == kFlags.end()) {
      return std::unexpected(fmt::format("unknown argument: {}", entry.first));
    }
  }
  return out;
}

std::vector<std::string> build_helper_command(const HelperArgs& a) {
  return {
      "--mode",
      std::string(helper_mode_word(a.mode)),
      "--install-kind",
      std::string(install_kind_flag_word(a.install_kind)),
      "--wait-pid",
      std::to_string(a.wait_pid),
      "--state-path",
      a.state_path.native(),
      "--asset-path",
      a.asset_path.native(),
      "--asset-sha256",
      a.asset_sha256,
      "--asset-size",
      std::to_string(a.asset_size),
      "--target-path",
      a.target_path.native(),
      "--log-path",
      a.log_path.native(),
      "--ready-path",
      a.ready_path.native(),
      "--current-version",
      a.current_version,
      "--target-version",
      a.target_version,
  };
}

}  // namespace zv::updater::helper
