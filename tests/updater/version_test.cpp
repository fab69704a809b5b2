/*
 * Runs tables of literal version texts through the parser and checks the result: accepted texts by
 * their printed form, refused ones by the error's code, message and details. The later tests build
 * on parsing, ordering parsed versions, judging whether one may replace another and comparing
 * recorded texts. No state is shared between tests, so each can run alone.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

#include <vector>

namespace zv::updater {
namespace {

TEST(Version, ParsesTheToleratedForms) {
  struct Case {
    const char* text;
    const char* text_form;
  };
  // Surrounding whitespace and one leading v or V are dropped when printed. Build identifiers keep
  // leading zeros ("+01"), and 18446744073709551615 is 2^64 - 1, the largest number that fits.
  const Case cases[] = {
      {" v1.2.3 ", "1.2.3"},
      {"V2.0.0-beta.1+build.5", "2.0.0-beta.1+build.5"},
      {"1.2.3+01", "1.2.3+01"},
      {"0.0.0", "0.0.0"},
      {"1.0.0-x-y.0.a-1", "1.0.0-x-y.0.a-1"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"\t1.0.0\n", "1.0.0"},
  };
  for (const Case& c : cases) {
    auto v = parse_version(c.text);
    // Stops the test before the dereference below; the streamed error is evaluated only when the
    // parse failed.
    ASSERT_TRUE(v) << c.text << ": " << core::to_debug_string(v.error());
    EXPECT_EQ(to_string(*v), c.text_form) << c.text;
  }
  auto v = parse_version("V2.0.0-beta.1+build.5");
  // Identifiers are split at the dots and kept as text, so "1" stays a string.
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"beta", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "5"}));
}

TEST(Version, RefusedTextsNameTheirFault) {
  struct Case {
    const char* text;
    // The text as the error reports it: trimmed, but with its "v" kept, so " v " gives "v".
    const char* input;
    const char* reason;
  };
  // Where the fault is noticed decides the reason: "a_b" has read "a" before the bad character,
  // while "é" yields no identifier character and counts as an empty segment. The last row is 2^64,
  // one past the limit.
  const Case cases[] = {
      {"", "", "empty string, expected a semver version"},
      {" v ", "v", "empty string, expected a semver version"},
      {"1", "1", "unexpected end of input while parsing major version number"},
      {"1.2", "1.2", "unexpected end of input while parsing minor version number"},
      {"1.", "1.", "unexpected end of input while parsing minor version number"},
      {"1.2.3.4", "1.2.3.4", "unexpected character '.' after patch version number"},
      {"01.2.3", "01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "1.02.3", "invalid leading zero in minor version number"},
      {"1.2.3-01", "1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"vv1.2.3", "vv1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.x.3 ", "1.x.3", "unexpected character 'x' while parsing minor version number"},
      {"1,2.3", "1,2.3", "unexpected character ',' after major version number"},
      {"1.2.3-", "1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3-a_b", "1.2.3-a_b", "unexpected character '_' after pre-release identifier"},
      {"1.2.3+b!", "1.2.3+b!", "unexpected character '!' after build metadata"},
      {"1.2.3 beta", "1.2.3 beta", "unexpected character ' ' after patch version number"},
      {"1.2.3-é", "1.2.3-é", "empty identifier segment in pre-release identifier"},
      {"18446744073709551616.0.0", "18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
  };
  for (const Case& c : cases) {
    auto v = parse_version(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().code, "updateVersionInvalid");
    EXPECT_EQ(v.error().message, std::string("版本号格式无效：") + c.input) << c.text;
    EXPECT_EQ(v.error().details.at("input"), c.input) << c.text;
    EXPECT_EQ(v.error().details.at("reason"), c.reason) << c.text;
  }
}

TEST(Version, OrderIsTotalWithBuildMetadataCounted) {
  // Each entry must rank strictly above the one before it, because its index serves as its rank.
  // Numeric identifiers compare by value (beta.2 before beta.11), and in build metadata equal
  // values put fewer leading zeros first (+1, +01, +2).
  const char* rising[] = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.0+0",          "1.0.0+00",   "1.0.0+1",      "1.0.0+01",
      "1.0.0+2",     "1.0.0+10",      "1.0.0+a",          "1.0.0+a.1",  "1.0.1",        "1.1.0",
      "2.0.0"};
  std::vector<Version> versions;
  for (const char* text : rising) versions.push_back(*parse_version(text));
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = 0; j < versions.size(); ++j) {
      // Covers both directions of each pair and every version against itself, so equality is
      // expected only on the diagonal.
      EXPECT_EQ(compare_versions(versions[i], versions[j]), i <=> j) << rising[i] << " vs " << rising[j];
    }
  }
}

TEST(Version, AcceptableUpdates) {
  struct Case {
    const char* offered;
    const char* running;
    bool accept_prerelease;
    bool acceptable;
  };
  // The flag admits a newer pre-release but never an equal or older version; 1.0.77+7 counts as
  // newer than 1.0.77.
  const Case cases[] = {
      {"1.0.78-beta.1", "1.0.77", false, false}, {"1.0.78-beta.1", "1.0.77", true, true},
      {"1.0.77", "1.0.77", true, false},         {"1.0.77", "1.0.77-rc.1", false, true},
      {"1.0.76", "1.0.77", true, false},         {"1.0.77+7", "1.0.77", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_acceptable_update(*parse_version(c.offered), *parse_version(c.running), c.accept_prerelease),
              c.acceptable)
        << c.offered << " to " << c.running;
  }
}

TEST(Version, RecordedVersionTextsCompareAsVersionsOrElseAsText) {
  EXPECT_TRUE(same_version_text("1.2.0", "V1.2.0"));
  EXPECT_TRUE(same_version_text(" v1.2.0", "1.2.0 "));
  EXPECT_FALSE(same_version_text("1.2.0", "1.2.0+build5"));
  EXPECT_TRUE(same_version_text("banana", "banana"));
  EXPECT_FALSE(same_version_text("banana", "Banana"));
  // "1.2" does not parse, so the raw texts are compared and the "v" makes them differ.
  EXPECT_FALSE(same_version_text("1.2", "v1.2"));
}

}  // namespace
}  // namespace zv::updater
