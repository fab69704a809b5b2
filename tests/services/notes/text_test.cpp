/*
 * Pins down the text rules for notes with tables of inputs and expected results: file names,
 * formats, HTML detection, word counts, previews, line splitting, conflict titles and plain names.
 * Parameterized suites turn each row into a test of its own, named by the row's label, while the
 * shorter tables loop inside one test and print the input or label on failure. The fixtures hold
 * no state, so the tests can run in any order. One test also bounds the running time on texts of
 * several megabytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "services/notes/conflicts.h"
#include "services/notes/files.h"
#include "services/notes/text.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

// Appends whole copies, so a multi-byte character such as 字 is never split; a count of zero or
// less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct SlugCase {
  // Becomes the test's name suffix, so it must be unique within its suite and hold just ASCII
  // letters, digits and underscores, as GoogleTest requires.
  const char* label;
  std::string title;
  std::string file_name;
};

class FileNameTest : public ::testing::TestWithParam<SlugCase> {};

TEST_P(FileNameTest, DerivesTheNameFromIdAndTitle) {
  EXPECT_EQ(make_note_file_name("n", GetParam().title), GetParam().file_name);
}

// The length limit is 48 characters, not bytes: sixty 字 keep 48, which is 144 bytes in UTF-8. The
// underscore put in for a blank does not count: 47 letters, a blank and "bcd" give 47 letters, "_"
// and "b", 49 characters in all. A title with nothing left adds no underscore after the id. The
// control character literal is split in two because "\x7fb" would read the b as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Slug, FileNameTest,
    ::testing::Values(SlugCase{"empty", "", "n.md"}, SlugCase{"only_separators", "  ?? */ ", "n.md"},
                      SlugCase{"blank_runs", "   Hello    World   ", "n_Hello_World.md"},
                      SlugCase{"date_slashes", "2024/01/05", "n_2024_01_05.md"},
                      SlugCase{"colon_blank", "Plan: Today", "n_Plan_Today.md"},
                      SlugCase{"trailing_question", "Why?", "n_Why.md"},
                      SlugCase{"outer_underscores", "__init__", "n_init.md"},
                      SlugCase{"inner_underscores", "a__b", "n_a__b.md"},
                      SlugCase{"dots_kept", "v1.2 notes", "n_v1.2_notes.md"},
                      SlugCase{"tab_and_line_feed", "a\t\tb\nc", "n_a_b_c.md"},
                      SlugCase{"unicode_spaces", "a\u3000b\u00a0c", "n_a_b_c.md"},
                      SlugCase{"control_characters",
                               "a\x01\x7f"
                               "b\u0085c",
                               "n_a_b_c.md"},
                      SlugCase{"sixty_chinese", repeat("字", 60), "n_" + repeat("字", 48) + ".md"},
                      SlugCase{"cut_after_separator", repeat("a", 47) + " bcd", "n_" + repeat("a", 47) + "_b.md"},
                      SlugCase{"cut_at_48", repeat("a", 50), "n_" + repeat("a", 48) + ".md"}),
    [](const auto& info) { return std::string(info.param.label); });

struct FormatCase {
  const char* label;
  // An absent format and an empty one are separate rows, and both must end as html.
  std::optional<std::string> format;
  const char* normalized;
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, Normalizes) { EXPECT_EQ(normalize_note_format(GetParam().format), GetParam().normalized); }

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest,
                         ::testing::Values(FormatCase{"md_padded", " MD ", "markdown"},
                                           FormatCase{"markdown_capital", "Markdown", "markdown"},
                                           FormatCase{"md", "md", "markdown"}, FormatCase{"empty", "", "html"},
                                           FormatCase{"txt", "txt", "html"}, FormatCase{"htm", "htm", "html"},
                                           FormatCase{"none", std::nullopt, "html"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LooksLikeHtml, TestsTheLowerCasedFragments) {
  // A bare less-than sign is not enough: "a<b" and even "<a>" stay plain text, while "<a href"
  // counts.
  struct Case {
    const char* text;
    bool html;
  } cases[] = {{"Text <P>para", true},   {"a<b", false},         {"see <a href", true}, {"<a>", false},
               {"line<br/>break", true}, {"<pre>x</pre>", true}, {"plain text", false}, {"<SPAN>", true}};
  for (const auto& c : cases) EXPECT_EQ(looks_like_html(c.text), c.html) << c.text;
}

TEST(TextFilters, StripImagesAndTags) {
  // Both filters get the raw input; neither is fed the other's result. An image turns into one
  // blank, and so does each tag, which is why "</p><p>" leaves two. Entities are decoded once:
  // "&amp;lt;" ends as "&lt;", not as "<".
  struct Case {
    const char* in;
    const char* images_stripped;
    const char* text;
  } cases[] = {
      {"a![alt](images/x/y.png)b", "a b", "a![alt](images/x/y.png)b"},
      {"![oops", "![oops", "![oops"},
      {"![a]b](c)", "![a]b](c)", "![a]b](c)"},
      {"<p>a &amp; b</p><p>c</p>", "<p>a &amp; b</p><p>c</p>", " a & b  c "},
      {"&amp;lt; x&nbsp;y", "&amp;lt; x&nbsp;y", "&lt; x y"},
      {"a > b", "a > b", "a  b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_markdown_images(c.in), c.images_stripped) << c.in;
    EXPECT_EQ(html_to_text(c.in), c.text) << c.in;
  }
}

struct AnalysisCase {
  const char* label;
  std::string text;
  const char* format;
  // Counts characters that are not blank, not words: "Hello 世界" gives 5 + 2 = 7. The count takes
  // no format, so Markdown marks count although the preview drops them.
  std::uint64_t words;
  std::string preview;
};

class AnalysisTest : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(AnalysisTest, CountsAndPreviews) {
  const AnalysisCase& c = GetParam();
  EXPECT_EQ(count_note_words(c.text), c.words);
  EXPECT_EQ(make_note_preview(c.text, std::string(c.format)), c.preview);
}

// In the list row the count is 1 for the dash, 6 for "[link]", 10 for "(other.md)" and 8 for
// "**bold**", 25 in all. Digits that open a line are lost from the preview: "2024年计划" leaves
// "年计划", and "3.14" loses "3." like a list number and leaves "14". The preview stops at 80
// characters and may end in a blank, as 79 letters and a blank show.
INSTANTIATE_TEST_SUITE_P(
    Notes, AnalysisTest,
    ::testing::Values(AnalysisCase{"html_paragraphs", "<p>a &amp; b</p><p>c</p>", "html", 4, "a & b c"},
                      AnalysisCase{"characters_not_words", "Hello 世界", "markdown", 7, "Hello 世界"},
                      AnalysisCase{"less_than_opens_a_tag", "x < y", "markdown", 1, "x"},
                      AnalysisCase{"greater_than_vanishes", "a > b", "markdown", 2, "a b"},
                      AnalysisCase{"only_an_image", "![](images/n/p.png)", "markdown", 0, ""},
                      AnalysisCase{"heading_with_number", "## 1. Intro", "markdown", 9, "Intro"},
                      AnalysisCase{"list_link_bold", "- [link](other.md) **bold**", "markdown", 25, "link bold"},
                      AnalysisCase{"quote", "> quote", "markdown", 5, "quote"},
                      AnalysisCase{"table_rows", "| a | b |\n|---|---|", "markdown", 14, "| a | b |"},
                      AnalysisCase{"fences_dropped", "```js\nlet x\n```\nafter", "markdown", 17, "let x after"},
                      AnalysisCase{"dunder", "__init__", "markdown", 8, "init"},
                      AnalysisCase{"leading_number", "2024年计划\n3.14", "markdown", 11, "年计划 14"},
                      AnalysisCase{"task_brackets_kept", "[ ] task [x]", "markdown", 9, "[ ] task [x]"},
                      AnalysisCase{"crlf_lines", "# Title\r\n\r\nbody", "markdown", 10, "Title body"},
                      AnalysisCase{"long_chinese", repeat("字", 120), "markdown", 120, repeat("字", 80)},
                      AnalysisCase{"cut_after_blank", repeat("a", 79) + " b", "html", 80, repeat("a", 79) + " "},
                      AnalysisCase{"unicode_blanks_collapse", "a\u3000\u3000b\n\nc", "html", 3, "a b c"}),
    [](const auto& info) { return std::string(info.param.label); });

// A note of a few megabytes full of unclosed image or link openers (pasted
// logs, minified code) is analysed on every save: each opener must not rescan
// the rest of the text.
TEST(TextFilters, OpenersWithoutTheirCloseStayLinearInALargeNote) {
  constexpr int kCopies = 1'000'000;
  struct Case {
    const char* label;
    std::string text;
  } cases[] = {
      {"image_openers_one_bracket_at_the_end", repeat("![", kCopies) + "]"},
      {"image_openers_without_closing_paren", repeat("![a](", kCopies)},
      {"link_openers_one_bracket_at_the_end", repeat("[", 2 * kCopies) + "]"},
      {"link_openers_without_closing_paren", repeat("[a](", kCopies)},
  };
  // Taken after the texts are built, so building them does not use up the time limit.
  const auto start = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    EXPECT_EQ(strip_markdown_images(c.text), c.text) << c.label;
    // Nothing here is a blank, a tag or a complete image, so every character must be counted.
    EXPECT_EQ(count_note_words(c.text), count_characters(c.text)) << c.label;
    EXPECT_EQ(count_characters(make_note_preview(c.text, std::string("markdown"))), 80u) << c.label;
  }
  // A wide bound for slow machines; rescanning the rest for each of a million openers would take
  // on the order of a trillion steps.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(Lines, EndAtNewlinesWithoutTheirCarriageReturns) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\r\nb\n\nc\n", {"a", "b", "", "c"}},
      {"\r\n\r", {"", ""}},  // a carriage return that ends the text ends its line
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> got;
    // The call itself moves pos past the line and its newline. A text that ends in a newline
    // therefore gives no extra empty line after it.
    for (std::size_t pos = 0; pos < c.text.size();) got.push_back(next_line(c.text, pos));
    EXPECT_EQ(got, c.lines) << c.text;
  }
  // At the end of the text the result is empty and the position stays put. A real empty line also
  // gives "", so a loop must test the position, not the line.
  std::size_t end = 3;
  EXPECT_EQ(next_line("abc", end), "");
  EXPECT_EQ(end, 3u);
}

TEST(Preview, NeverStartsWithABlankNorHoldsTwo) {
  for (const char* text : {"   lead", "\n\n  x  \n\n  y", "<p> </p><p>  z </p>", "-  \n>  \n#  w"}) {
    for (const char* format : {"html", "markdown"}) {
      const std::string p = make_note_preview(text, std::string(format));
      EXPECT_FALSE(p.starts_with(' ')) << text;
      // A single blank at the end is not checked, since the cut at 80 characters can leave one.
      EXPECT_EQ(p.find("  "), std::string::npos) << text;
    }
  }
}

struct BaseTitleCase {
  const char* label;
  const char* title;
  const char* base;
};

class BaseTitleTest : public ::testing::TestWithParam<BaseTitleCase> {};

TEST_P(BaseTitleTest, DropsMarkersAndCounter) {
  EXPECT_EQ(conflict_copy_base_title(GetParam().title), GetParam().base);
}

// A counter goes even without a marker, so "Plan" and "Plan 2" share a base title. In the nested
// row, removing the inner marker joins the outer halves into a new marker, which must go too.
// Blanks are trimmed at the end only, and a title that is all digits stays whole.
INSTANTIATE_TEST_SUITE_P(Conflicts, BaseTitleTest,
                         ::testing::Values(BaseTitleCase{"full_width", "Plan（冲突副本）", "Plan"},
                                           BaseTitleCase{"ascii_with_counter", "Plan (冲突副本) 2", "Plan"},
                                           BaseTitleCase{"counter_without_marker", "Plan 2", "Plan"},
                                           BaseTitleCase{"counter_with_letter", "Plan 2b", "Plan 2b"},
                                           BaseTitleCase{"leading_blanks_kept", "  Plan（冲突副本）  ", "  Plan"},
                                           BaseTitleCase{"only_marker", "（冲突副本）", ""},
                                           BaseTitleCase{"nested_marker", "Plan（冲突（冲突副本）副本）", "Plan"},
                                           BaseTitleCase{"blank_then_nothing", "Plan ", "Plan"},
                                           BaseTitleCase{"digits_only", "2024", "2024"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PlainName, RefusesWhatCouldLeaveAFolder) {
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:", "../x"}) EXPECT_FALSE(is_plain_name(bad)) << bad;
  // The explicit length carries the NUL into the view; a plain literal would end there and test
  // just "a", which is a good name.
  EXPECT_FALSE(is_plain_name(std::string_view("a\0b", 3)));
  // Two dots are refused as the whole name, not inside a longer one such as "x..y.md".
  for (const char* good : {"a", "x..y.md", ".hidden", "分类", "3f2a_My_Day.md"}) {
    EXPECT_TRUE(is_plain_name(good)) << good;
  }
}

}  // namespace
}  // namespace zv::services
