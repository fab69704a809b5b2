#include "core/text/percent.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::core {
namespace {

// Each caller's way of encoding: what it keeps besides letters and digits,
// how it writes a space, and what it makes of a few texts.
struct EncodeCase {
  const char* name;
  std::string_view keep;
  SpaceAs space;
  std::string_view text;
  std::string_view encoded;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

// The remote stores' path segments, the cloud token and the page addresses' values.
constexpr std::string_view kSegment = kUnreservedMarks;
// The cloud store's form values: "~" escaped.
constexpr std::string_view kSyncForm = "-._";
// The mirror service's query: the WHATWG form set, "*" kept and "~" escaped.
constexpr std::string_view kMirrorForm = "-._*";
// The loose bytes of an address before it is parsed: printable ASCII but "\"<>`{}".
constexpr std::string_view kUrlBytes = "!#$%&'()*+,-./:;=?@[\\]^_|~";

class PercentEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, KeepsLettersDigitsAndTheCallersMarks) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(percent_encode(c.text, c.keep, c.space), c.encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, PercentEncodeTest,
    ::testing::Values(EncodeCase{"segment_unreserved", kSegment, SpaceAs::escape, "Az09-._~", "Az09-._~"},
                      EncodeCase{"segment_reserved", kSegment, SpaceAs::escape, "a/b c?d#e&f=g+h*i%",
                                 "a%2Fb%20c%3Fd%23e%26f%3Dg%2Bh%2Ai%25"},
                      EncodeCase{"segment_utf8_upper_hex", kSegment, SpaceAs::escape, "笔", "%E7%AC%94"},
                      EncodeCase{"segment_control_and_nul", kSegment, SpaceAs::escape,
                                 std::string_view("\t\0\x7F\xFF", 4), "%09%00%7F%FF"},
                      EncodeCase{"page_value", kSegment, SpaceAs::escape, "a&view=main#x", "a%26view%3Dmain%23x"},
                      EncodeCase{"sync_form_space_plus", kSyncForm, SpaceAs::plus, "a b/c", "a+b%2Fc"},
                      EncodeCase{"sync_form_tilde_star_escaped", kSyncForm, SpaceAs::plus, "~*+-._", "%7E%2A%2B-._"},
                      EncodeCase{"mirror_form_star_kept", kMirrorForm, SpaceAs::plus, "~*+-._ 1", "%7E*%2B-._+1"},
                      EncodeCase{"mirror_form_utf8", kMirrorForm, SpaceAs::plus, "é", "%C3%A9"},
                      EncodeCase{"url_bytes_kept", kUrlBytes, SpaceAs::escape,
                                 "https://h:1/a?b=c&d#e[f]!$'()*+,;@^_|~%", "https://h:1/a?b=c&d#e[f]!$'()*+,;@^_|~%"},
                      EncodeCase{"url_bytes_escaped", kUrlBytes, SpaceAs::escape, "a b\"<>`{}\x01\xC3\xA9",
                                 "a%20b%22%3C%3E%60%7B%7D%01%C3%A9"},
                      EncodeCase{"empty", kSegment, SpaceAs::plus, "", ""}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

struct DecodeCase {
  std::string_view text;
  std::string_view bytes;
};

class PercentDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, DecodesTwoHexDigitsAndKeepsEverythingElse) {
  EXPECT_EQ(percent_decode(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, PercentDecodeTest,
                         ::testing::Values(DecodeCase{"a+b%20c%2", "a+b c%2"},  // "+" stays, a short escape too
                                           DecodeCase{"%e7%b4%a0", "素"},       // either case of digit
                                           DecodeCase{"%E7%B4%A0", "素"}, DecodeCase{"%zz%4g%", "%zz%4g%"},
                                           DecodeCase{"%%41", "%A"}, DecodeCase{"%2541", "%41"},  // decoded once
                                           DecodeCase{"x%41", "xA"},  // an escape at the very end
                                           DecodeCase{"%FF%00", std::string_view("\xFF\0", 2)},  // bytes, not text
                                           DecodeCase{"", ""}));

TEST(PercentCoding, DecodingUndoesEveryEncoding) {
  const std::string bytes = std::string("a b/c?~*笔") + std::string("\0\xFF", 2);
  for (std::string_view keep : {kSegment, kSyncForm, kMirrorForm, kUrlBytes}) {
    EXPECT_EQ(percent_decode(percent_encode(bytes, keep)), bytes) << keep;
  }
}

}  // namespace
}  // namespace zv::core
