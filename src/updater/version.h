// Release versions: one parsing rule and one total order for every part of
// the updater that compares versions.
//
// The rule: white space around the text is dropped, then one leading `v` or
// `V`, and the rest is parsed strictly as Semantic Versioning 2.0.0 (three
// numbers without leading zeros that fit in 64 bits, an optional pre-release,
// optional build metadata). The order is Semantic Versioning's with one
// addition: build metadata takes part (no build metadata ranks lowest; all-digit
// identifiers compare by value, then by fewer leading zeros first), so two
// versions are equal only when every part is.
//
// Pure functions; any thread may call them.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace zv::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // empty: a release
  std::vector<std::string> build;        // empty: none

  bool operator==(const Version&) const = default;
};

std::strong_ordering compare_versions(const Version& a, const Version& b);
inline bool operator<(const Version& a, const Version& b) { return compare_versions(a, b) < 0; }

// "1.2.3-beta.1+build.5": never with a leading v.
std::string to_string(const Version& v);

// updateVersionInvalid "版本号格式无效：TEXT" with details input (the trimmed
// text, its v kept) and reason (what the parser found wrong).
core::Result<Version> parse_version(std::string_view text);
core::AppError version_invalid_error(std::string_view trimmed_input, std::string_view reason);

// Whether a release source may offer `offered` to a copy running `running`:
// strictly newer, and no pre-release unless accept_prerelease.
bool is_acceptable_update(const Version& offered, const Version& running, bool accept_prerelease);

// Whether two recorded version texts name the same version: equal as versions
// when both parse, else equal as trimmed texts. Never fails.
bool same_version_text(std::string_view a, std::string_view b);

}  // namespace zv::updater
