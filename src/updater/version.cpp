/*
 * Turns version text into a Version and ranks versions against each other. Text is trimmed, loses
 * one leading v and goes through a parser that consumes it from the front and stops at the first
 * fault, whose reason ends up in the error's details. Ordering goes number by number, then through
 * the identifier lists, with a separate rule for pre-release and for build identifiers. The update
 * decision and the text comparison at the end rest on these two parts, so a change to either
 * shifts what counts as newer or equal.
 */
#include "updater/version.h"

#include <expected>

#include <fmt/format.h>

#include "core/text/utf8.h"

namespace zv::updater {

namespace {

// These names are spliced into the parser's reasons, which callers receive as the error's reason
// detail.
constexpr std::string_view kMajor = "major version number";
constexpr std::string_view kMinor = "minor version number";
constexpr std::string_view kPatch = "patch version number";
constexpr std::string_view kPre = "pre-release identifier";
constexpr std::string_view kBuild = "build metadata";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  // Empty text does not count as a number.
  return !s.empty();
}

std::string_view trim(std::string_view s) { return core::trim_unicode_whitespace(s); }

// The whole UTF-8 character at the front of s, quoted.
std::string quoted_char(std::string_view s) {
  // The lead byte gives the length of the sequence, so the message never cuts a valid character in
  // half. The min covers text that ends inside a sequence.
  std::size_t len = 1;
  unsigned char lead = static_cast<unsigned char>(s.front());
  if (lead >= 0xF0) {
    len = 4;
  } else if (lead >= 0xE0) {
    len = 3;
  } else if (lead >= 0xC0) {
    len = 2;
  }
  return fmt::format("'{}'", s.substr(0, std::min(len, s.size())));
}

// Parses versions the strict way, reporting the first fault as its reason text.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Consumes s_ as it goes, so a Parser is good for one run.
  std::expected<Version, std::string> run() {
    if (s_.empty()) return std::unexpected(std::string("empty string, expected a semver version"));
    Version v;
    auto major = number(kMajor);
    if (!major) return std::unexpected(major.error());
    v.major = *major;
    if (auto d = dot(kMajor); !d) return std::unexpected(d.error());
    auto minor = number(kMinor);
    if (!minor) return std::unexpected(minor.error());
    v.minor = *minor;
    if (auto d = dot(kMinor); !d) return std::unexpected(d.error());
    auto patch = number(kPatch);
    if (!patch) return std::unexpected(patch.error());
    v.patch = *patch;
    // Remembers the last part read for the final message: 1.2.3-beta_1 reports '_' after the
    // pre-release identifier.
    std::string_view after = kPatch;
    if (!s_.empty() && s_.front() == '-') {
      s_.remove_prefix(1);
      auto pre = identifiers(kPre, true);
      if (!pre) return std::unexpected(pre.error());
      v.pre_release = std::move(*pre);
      after = kPre;
    }
    // Pre-release has to be tried before build metadata. In 1.2.3+5-rc the hyphen belongs to the
    // build identifier "5-rc", and the version has no pre-release.
    if (!s_.empty() && s_.front() == '+') {
      s_.remove_prefix(1);
      auto build = identifiers(kBuild, false);
      if (!build) return std::unexpected(build.error());
      v.build = std::move(*build);
      after = kBuild;
    }
    if (!s_.empty()) return std::unexpected(fmt::format("unexpected character {} after {}", quoted_char(s_), after));
    return v;
  }

 private:
  std::expected<std::uint64_t, std::string> number(std::string_view part) {
    if (s_.empty()) return std::unexpected(fmt::format("unexpected end of input while parsing {}", part));
    if (!is_digit(s_.front())) {
      return std::unexpected(fmt::format("unexpected character {} while parsing {}", quoted_char(s_), part));
    }
    // A single 0 passes, as in 0.1.0, where a dot follows it; 01 is refused.
    if (s_.front() == '0' && s_.size() > 1 && is_digit(s_[1])) {
      return std::unexpected(fmt::format("invalid leading zero in {}", part));
    }
    std::uint64_t value = 0;
    while (!s_.empty() && is_digit(s_.front())) {
      const std::uint64_t digit = static_cast<std::uint64_t>(s_.front() - '0');
      // Tests before multiplying, since unsigned overflow would wrap silently. With value
      // 1844674407370955161 a next digit of 5 still fits and gives UINT64_MAX, while 6 is refused.
      if (value > (UINT64_MAX - digit) / 10) return std::unexpected(fmt::format("value of {} exceeds u64::MAX", part));
      value = value * 10 + digit;
      s_.remove_prefix(1);
    }
    return value;
  }

  std::expected<void, std::string> dot(std::string_view part) {
    if (s_.empty()) return std::unexpected(fmt::format("unexpected end of input while parsing {}", part));
    if (s_.front() != '.')
      return std::unexpected(fmt::format("unexpected character {} after {}", quoted_char(s_), part));
    s_.remove_prefix(1);
    return {};
  }

  // Reads dot-separated identifiers up to the first character that cannot continue the list:
  // "beta.1+x" yields beta and 1 and leaves "+x". numeric_rule refuses leading zeros in all-digit
  // identifiers; it is off for build metadata, where 01 is allowed.
  std::expected<std::vector<std::string>, std::string> identifiers(std::string_view part, bool numeric_rule) {
    std::vector<std::string> out;
    while (true) {
      std::size_t n = 0;
      while (n < s_.size() && is_ident_char(s_[n])) ++n;
      std::string_view ident = s_.substr(0, n);
      // Catches a lone "-" or "+", a doubled dot and a trailing dot, since after each dot the loop
      // expects another identifier.
      if (ident.empty()) return std::unexpected(fmt::format("empty identifier segment in {}", part));
      if (numeric_rule && all_digits(ident) && ident.size() > 1 && ident.front() == '0') {
        return std::unexpected(fmt::format("invalid leading zero in {}", part));
      }
      out.emplace_back(ident);
      s_.remove_prefix(n);
      if (s_.empty() || s_.front() != '.') return out;
      s_.remove_prefix(1);
    }
  }

  std::string_view s_;
};

// Digit strings of any length by value.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // Without leading zeros the longer string is the larger number, and equal lengths compare digit
  // by digit as text. Nothing is converted, so identifiers beyond 64 bits work too.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a <=> b;
}

std::strong_ordering compare_pre_identifier(const std::string& a, const std::string& b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) return compare_numeric(a, b);
  // A numeric identifier ranks below one with letters: 1.0.0-1 comes before 1.0.0-alpha. Two
  // numeric ones go by value, so alpha.2 comes before alpha.10.
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

std::strong_ordering compare_build_identifier(const std::string& a, const std::string& b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Build identifiers may carry leading zeros, so 1 and 01 tie by value. The length then decides
    // and puts 1 first, which keeps the order in line with operator==, where the two differ.
    if (auto by_value = compare_numeric(a, b); by_value != 0) return by_value;
    return a.size() <=> b.size();  // fewer leading zeros first
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

template <class Cmp>
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b, Cmp cmp) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = cmp(a[i], b[i]); c != 0) return c;
  }
  // When the shared positions are equal the shorter list ranks lower: alpha comes before alpha.1,
  // and an empty list before any other.
  return a.size() <=> b.size();
}

std::string_view drop_v(std::string_view s) {
  if (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  return s;
}

}  // namespace

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Needs its own case, because compare_lists would rank an empty list lowest, whereas a release
  // stands above its pre-releases: 1.0.0-rc.1 comes before 1.0.0. Build metadata has no such case,
  // so 1.0.0 comes before 1.0.0+1.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_lists(a.pre_release, b.pre_release, compare_pre_identifier); c != 0) return c;
  return compare_lists(a.build, b.build, compare_build_identifier);
}

std::string to_string(const Version& v) {
  std::string out = fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
  auto join = [&out](char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    out.push_back(lead);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i > 0) out.push_back('.');
      out += ids[i];
    }
  };
  // Empty lists add nothing, not even their lead character, so the result parses back to an equal
  // Version if v came from parse_version.
  join('-', v.pre_release);
  join('+', v.build);
  return out;
}

core::AppError version_invalid_error(std::string_view trimmed_input, std::string_view reason) {
  core::AppError e = core::new_app_error("updateVersionInvalid", fmt::format("版本号格式无效：{}", trimmed_input));
  e = core::app_error_with_detail(std::move(e), "input", trimmed_input);
  return core::app_error_with_detail(std::move(e), "reason", reason);
}

core::Result<Version> parse_version(std::string_view text) {
  const std::string_view trimmed = trim(text);
  // Just one v is dropped, so "vv1.0.0" fails at the second. The error gets the trimmed text from
  // before that step.
  auto parsed = Parser(drop_v(trimmed)).run();
  if (!parsed) return std::unexpected(version_invalid_error(trimmed, parsed.error()));
  return std::move(*parsed);
}

bool is_acceptable_update(const Version& offered, const Version& running, bool accept_prerelease) {
  // Build metadata counts here: 1.2.3+2 is newer than 1.2.3+1. The pre-release test looks at the
  // offered version alone, so a running 1.3.0-rc.1 can still move to 1.3.0.
  if (compare_versions(offered, running) <= 0) return false;
  return accept_prerelease || offered.pre_release.empty();
}

bool same_version_text(std::string_view a, std::string_view b) {
  auto va = parse_version(a);
  auto vb = parse_version(b);
  // "v1.2.3" and " 1.2.3" match here as versions. "v1.2" and "1.2" do not parse, so they are
  // compared as text and differ.
  if (va && vb) return *va == *vb;
  return trim(a) == trim(b);
}

}  // namespace zv::updater
