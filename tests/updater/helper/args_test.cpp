// The helper's command line, read strictly and written in flag order.
#include "updater/helper/args.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace zv::updater::helper {
namespace {

using Args = std::vector<std::string>;

const std::string kSha(64, 'a');

// Each value here is awkward on purpose. The state path starts with a blank, the asset path holds
// quotes, a backslash and spaces, and the ready path is empty. A writer or reader that trimmed,
// quoted or dropped values would therefore change the record, and the comparisons below would show
// it.
HelperArgs sample() {
  HelperArgs a;
  a.mode = HelperMode::watchdog;
  a.install_kind = InstallKind::windows_portable;
  a.wait_pid = 4242;
  a.state_path = " /u/state.json";
  a.asset_path = "/u/dl/Zindle Vellix \"1.2\" \\setup.exe";
  a.asset_sha256 = std::string(32, '0') + std::string(32, 'f');
  // The largest 64-bit value, 18446744073709551615, does not fit a signed 64-bit integer or
  // survive a trip through a double, so the size has to be written and read as an unsigned 64-bit
  // number.
  a.asset_size = std::numeric_limits<std::uint64_t>::max();
  a.target_path = "/opt/zindle vellix/app";
  a.log_path = "/u/logs/helper.log";
  a.ready_path = "";
  a.current_version = "1.0.77";
  a.target_version = "1.1.0-beta.2";
  return a;
}

// The round trip runs over three modes times five install kinds, fifteen records, so an enum value
// whose written name the reader does not know fails here. The exact text of one record is compared
// afterwards, because a round trip alone would still pass if writer and reader changed a flag name
// together.
TEST(HelperArgs, WhatIsWrittenReadsBackAsTheSameRecord) {
  for (HelperMode mode : {HelperMode::apply, HelperMode::test, HelperMode::watchdog}) {
    for (InstallKind kind : {InstallKind::windows_nsis, InstallKind::windows_portable, InstallKind::windows_msix,
                             InstallKind::macos_app_bundle, InstallKind::unknown}) {
      HelperArgs a = sample();
      a.mode = mode;
      a.install_kind = kind;
      const Args written = build_helper_command(a);
      // Twelve flags with one value each make 24 strings. The empty ready path still counts as a
      // string of its own; leaving it out would shift the pairs after it. A new field with its own
      // flag changes this number.
      ASSERT_EQ(written.size(), 24u);
      auto read = parse_helper_args(written);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, a);
    }
  }
  const Args written = build_helper_command(sample());
  EXPECT_EQ(written, (Args{"--mode",
                           "watchdog",
                           "--install-kind",
                           "windows-portable",
                           "--wait-pid",
                           "4242",
                           "--state-path",
                           " /u/state.json",
                           "--asset-path",
                           "/u/dl/Zindle Vellix \"1.2\" \\setup.exe",
                           "--asset-sha256",
                           sample().asset_sha256,
                           "--asset-size",
                           "18446744073709551615",
                           "--target-path",
                           "/opt/zindle vellix/app",
                           "--log-path",
                           "/u/logs/helper.log",
                           "--ready-path",
                           "",
                           "--current-version",
                           "1.0.77",
                           "--target-version",
                           "1.1.0-beta.2"}));
}

// The full, valid command line with one flag's value replaced (or the flag
// left out when the value is nullopt), the flags in the order given.
Args line_with(std::string_view flag, std::optional<std::string> value) {
  Args out;
  const Args base = build_helper_command(sample());
  // Flags sit at the even places and their values right after them, so the loop goes in steps of
  // two and compares even places only. A value that happens to look like a flag is not mistaken
  // for one.
  for (std::size_t i = 0; i < base.size(); i += 2) {
    if (base[i] == flag) {
      // A nullopt drops flag and value together, which turns 24 strings into 22 and keeps the
      // remaining pairs aligned. An empty string is still a value: the flag stays and is followed
      // by "".
      if (value) out.insert(out.end(), {base[i], *value});
    } else {
      out.insert(out.end(), {base[i], base[i + 1]});
    }
  }
  return out;
}

// Each row changes one value of a valid line and checks just the field it feeds. Blanks around the
// mode, digest and versions are trimmed and an upper-case digest becomes lower case, while paths
// are kept exactly, with leading blanks or a leading "--". The last two number rows sit on the
// limits: 4294967295 for the process number and 18446744073709551615 for the size.
TEST(HelperArgs, ValuesAreReadInTheirOneAcceptedForm) {
  struct Case {
    const char* flag;
    const char* value;
    std::function<bool(const HelperArgs&)> holds;
  } cases[] = {
      {"--mode", " test\t", [](const HelperArgs& a) { return a.mode == HelperMode::test; }},
      {"--install-kind", "windowsPortable",
       [](const HelperArgs& a) { return a.install_kind == InstallKind::windows_portable; }},
      {"--install-kind", "macosAppBundle",
       [](const HelperArgs& a) { return a.install_kind == InstallKind::macos_app_bundle; }},
      {"--wait-pid", "+42", [](const HelperArgs& a) { return a.wait_pid == 42; }},
      {"--wait-pid", "0", [](const HelperArgs& a) { return a.wait_pid == 0; }},
      {"--wait-pid", "4294967295", [](const HelperArgs& a) { return a.wait_pid == 4294967295u; }},
      {"--asset-size", "18446744073709551615",
       [](const HelperArgs& a) { return a.asset_size == std::numeric_limits<std::uint64_t>::max(); }},
      {"--asset-sha256", "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789 ",
       [](const HelperArgs& a) {
         return a.asset_sha256 == "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
       }},
      {"--target-version", "  2.0.0 ", [](const HelperArgs& a) { return a.target_version == "2.0.0"; }},
      {"--state-path", "  spaced", [](const HelperArgs& a) { return a.state_path == "  spaced"; }},
      {"--log-path", "--looks-like-a-flag", [](const HelperArgs& a) { return a.log_path == "--looks-like-a-flag"; }},
  };
  for (const Case& c : cases) {
    auto read = parse_helper_args(line_with(c.flag, c.value));
    ASSERT_TRUE(read) << c.flag << " " << c.value << ": " << read.error();
    EXPECT_TRUE(c.holds(*read)) << c.flag << " " << c.value;
  }
}

// The short lines also show the order of the checks. A repeated --mode is reported although eleven
// other flags are absent, so duplicates and malformed pairs are found while reading, before the
// search for missing flags.
TEST(HelperArgs, EveryReadingFailureHasItsMessage) {
  Args all = build_helper_command(sample());
  // The extra strings go behind a complete, valid line, so they are its one fault. The copy keeps
  // the shared line unchanged from row to row.
  auto with = [&](Args extra) {
    Args out = all;
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  };
  // The number rows lie one step past what is accepted, 4294967296 and 18446744073709551616, and
  // the digest rows have 63 or 65 characters or a "g" as the last of 64. With --zeta ahead of
  // --alpha on the line the message still names --alpha, so the unknown flag reported is not
  // simply the first one met.
  struct Case {
    Args args;
    const char* message;
  } cases[] = {
      {{}, "missing required argument: --mode"},
      {{"--mode", "test", "--mode", "test"}, "duplicate argument: --mode"},
      {{"-", "x"}, "unexpected positional argument: -"},
      {{"word"}, "unexpected positional argument: word"},
      {{"-m", "test"}, "unexpected positional argument: -m"},
      {{"\xff\xfe", "x"}, "helper arguments must be valid UTF-8"},
      {{"--mode"}, "missing value for argument: --mode"},
      {{"--mode", "t\xe9st"}, "argument value for --mode must be valid UTF-8"},
      {line_with("--mode", "Test"), "invalid value for --mode"},
      {line_with("--mode", "TEST"), "invalid value for --mode"},
      {line_with("--install-kind", "WindowsPortable"), "invalid value for --install-kind"},
      {line_with("--wait-pid", "-1"), "invalid value for --wait-pid"},
      {line_with("--wait-pid", "0x10"), "invalid value for --wait-pid"},
      {line_with("--wait-pid", ""), "invalid value for --wait-pid"},
      {line_with("--wait-pid", "4294967296"), "invalid value for --wait-pid"},
      {line_with("--asset-size", "18446744073709551616"), "invalid value for --asset-size"},
      {line_with("--asset-sha256", std::string(63, 'a')), "invalid value for --asset-sha256"},
      {line_with("--asset-sha256", std::string(65, 'a')), "invalid value for --asset-sha256"},
      {line_with("--asset-sha256", std::string(63, 'a') + "g"), "invalid value for --asset-sha256"},
      {line_with("--current-version", "   "), "argument cannot be empty: --current-version"},
      {line_with("--target-version", ""), "argument cannot be empty: --target-version"},
      {line_with("--ready-path", std::nullopt), "missing required argument: --ready-path"},
      {with({"--zeta", "1", "--alpha", "2"}), "unknown argument: --alpha"},
      {with({"--", "x"}), "unknown argument: --"},
      // A key holding "=" is a key of its own, an unknown one.
      {with({"--mode=test", "x"}), "unknown argument: --mode=test"},
  };
  for (const Case& c : cases) {
    auto read = parse_helper_args(c.args);
    ASSERT_FALSE(read) << c.message;
    EXPECT_EQ(read.error(), c.message);
  }

  // Eleven flags and an unknown one: the missing flag is named first.
  Args eleven = line_with("--ready-path", std::nullopt);
  // Taking one pair out and putting another in gives 24 strings again, the length of a correct
  // line. Counting the arguments could not tell the two apart, so the reader has to look for each
  // flag by name.
  eleven.insert(eleven.end(), {"--extra", "1"});
  EXPECT_EQ(parse_helper_args(eleven).error(), "missing required argument: --ready-path");
  // The log path forgotten: --ready-path becomes its value and the ready path a key.
  HelperArgs named = sample();
  // The sample's ready path is empty; a real path is needed here so that the message can show
  // which value slid into the place of a flag.
  named.ready_path = "/u/staging/ready.marker";
  Args forgotten;
  const Args full = build_helper_command(named);
  // Leaving out this one value gives 23 strings. The pairs become --log-path with --ready-path,
  // then the marker's path with the flag that follows it, and the reader stops at that path
  // because it does not start with "--". The missing log value thus shows up as a positional
  // argument.
  for (std::size_t i = 0; i < full.size(); i += 2) {
    forgotten.push_back(full[i]);
    if (full[i] != "--log-path") forgotten.push_back(full[i + 1]);
  }
  EXPECT_EQ(parse_helper_args(forgotten).error(), "unexpected positional argument: /u/staging/ready.marker");
}

}  // namespace
}  // namespace zv::updater::helper
