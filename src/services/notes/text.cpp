/*
 * Turns note bodies into a format name, a count of visible characters and a one-line preview by
 * running the text through a chain of small passes. Images go first, then for Markdown the line
 * marks and links, then tags and entities, and the preview ends with white space collapsed and the
 * length cut. Loops that work on characters step with decode_utf8_at; the other passes look for
 * ASCII bytes, which never occur inside a multi-byte UTF-8 character, so their cuts don't split
 * one. No state outlives a call.
 */
#include "services/notes/text.h"

#include <array>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace zv::services {

// The index grows on every call, also on malformed input, which is what lets the loops built on
// this function end.
char32_t decode_utf8_at(std::string_view text, std::size_t& i) {
  const core::Utf8Char c = core::decode_utf8_char(text, i);
  if (!c.valid) {
    ++i;
    return 0xFFFD;
  }
  i += c.length;
  return c.code_point;
}

// For "a\r\nb" the first call gives "a" and moves pos to 3. After a final "\n" pos equals the
// size, so a caller looping while pos < size sees no extra empty line.
std::string_view next_line(std::string_view text, std::size_t& pos) {
  const std::size_t nl = text.find('\n', pos);
  std::string_view line = nl == std::string_view::npos ? text.substr(pos) : text.substr(pos, nl - pos);
  pos = nl == std::string_view::npos ? text.size() : nl + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

namespace {

// Length of the white-space character at s[i], or 0 when it is none.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  std::size_t j = i;
  char32_t c = decode_utf8_at(s, j);
  return is_unicode_white_space(c) ? j - i : 0;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = white_space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position without moving pos, and the loop below would
  // never end.
  if (from.empty() || s.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    // The search goes on behind the match in the source, so inserted text is not scanned again:
    // decoding "&amp;" in "&amp;amp;" gives "&amp;".
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

// Pieces between white-space runs joined by single blanks, cut after 80
// characters.
std::string collapse_and_cut(std::string_view s) {
  constexpr std::size_t kLimit = 80;
  std::string out;
  std::size_t chars = 0;
  bool pending_blank = false;
  std::size_t i = 0;
  while (i < s.size() && chars < kLimit) {
    std::size_t start = i;
    char32_t c = decode_utf8_at(s, i);
    if (is_unicode_white_space(c)) {
      // The blank is only noted here and written before the next visible character, so white space
      // at either end of the text leaves none.
      if (!out.empty()) pending_blank = true;
      continue;
    }
    if (pending_blank) {
      out.push_back(' ');
      pending_blank = false;
      // The blank counts towards the limit: after 79 characters it becomes the 80th and the result
      // ends with it.
      if (++chars == kLimit) break;
    }
    out.append(s.substr(start, i - start));
    ++chars;
  }
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The first position of one character at or after a start that only grows
// between calls: a hit found once answers every later start up to it, so a
// text full of openers without their close is scanned once, not once per
// opener.
class NextOf {
 public:
  explicit NextOf(char c) : c_(c) {}
  std::size_t find(std::string_view text, std::size_t from) {
    // A miss is remembered as well and holds for all later starts, so one object may serve only
    // one text.
    if (!searched_ || (hit_ != std::string_view::npos && hit_ < from)) {
      hit_ = text.find(c_, from);
      searched_ = true;
    }
    return hit_;
  }

 private:
  char c_;
  bool searched_ = false;
  std::size_t hit_ = std::string_view::npos;
};

// The text of Markdown lines with list, heading and quote marks removed
// (one blank after each line), fence lines and table delimiter rows skipped.
std::string markdown_lines_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = trim_start(next_line(text, pos));
    // Only the fence lines themselves are dropped; the lines between them pass through like
    // others.
    if (line.starts_with("```") || line.starts_with("~~~")) continue;
    if (line.starts_with("|")) {
      // "|---|:-:|" is skipped, while "| a | b |" stays with its bars.
      bool delimiter_row = true;
      for (char c : line) {
        if (c != '|' && c != '-' && c != ':' && c != ' ') {
          delimiter_row = false;
          break;
        }
      }
      if (delimiter_row) continue;
    }
    std::size_t k = 0;
    while (k < line.size() &&
           (line[k] == '#' || line[k] == '*' || line[k] == '+' || line[k] == '-' || line[k] == '>')) {
      ++k;
    }
    line = trim_start(line.substr(k));
    // Numbering is removed after the marks, so "> 1) milk" gives "milk".
    k = 0;
    while (k < line.size() && is_ascii_digit(line[k])) ++k;
    while (k < line.size() && (line[k] == '.' || line[k] == ')')) ++k;
    line = core::trim_unicode_whitespace(line.substr(k));
    out.append(line);
    out.push_back(' ');
  }
  return out;
}

// "[text](url)" becomes "text"; any other "[" stays.
std::string unwrap_markdown_links(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  NextOf next_close(']');
  NextOf next_paren(')');
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '[') {
      std::size_t close = next_close.find(s, i + 1);
      if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == '(') {
        std::size_t paren = next_paren.find(s, close + 2);
        if (paren != std::string_view::npos) {
          // In "[a](b) c" close is 2 and paren is 5: "a" is copied and the scan resumes at 6.
          out.append(s.substr(i + 1, close - i - 1));
          i = paren + 1;
          continue;
        }
      }
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

}  // namespace

// The result is a view into `text`, empty when the text is all white space.
std::string_view trim_note_white_space_end(std::string_view text) {
  // Walk forward, remembering where the last non-white-space character ended.
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = decode_utf8_at(text, i);
    if (!is_unicode_white_space(c)) end = i;
  }
  return text.substr(0, end);
}

std::size_t count_characters(std::string_view text) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    decode_utf8_at(text, i);
    ++n;
  }
  return n;
}

std::string normalize_note_format(const std::optional<std::string>& format) {
  if (!format) return "html";
  std::string f = core::ascii_lower(core::trim_unicode_whitespace(*format));
  if (f == "md" || f == "markdown") return "markdown";
  return "html";
}

bool looks_like_html(std::string_view text) {
  static constexpr std::array<std::string_view, 23> kFragments = {
      "<p",   "<div",    "<h1", "<h2",  "<h3", "<h4", "<h5", "<h6",   "<ul",   "<ol",    "<li",  "<blockquote",
      "<pre", "<strong", "<em", "<img", "<br", "<hr", "<a ", "<font", "<code", "<table", "<span"};
  // Fragments are matched as bare prefixes, so "<pre" is already found by "<p"; the blank in "<a "
  // keeps "<article" from matching it.
  const std::string lower = core::ascii_lower(text);
  for (std::string_view f : kFragments) {
    if (lower.find(f) != std::string::npos) return true;
  }
  return false;
}

std::string strip_markdown_images(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  NextOf next_close(']');
  NextOf next_paren(')');
  std::size_t pos = 0;
  while (true) {
    std::size_t mark = text.find("![", pos);
    if (mark == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, mark - pos));
    std::size_t close = next_close.find(text, mark + 2);
    // Without a "]" from here on, no later image mark can be complete either, so the rest is
    // copied as it is.
    if (close == std::string_view::npos) {
      out.append(text.substr(mark));
      break;
    }
    if (close + 1 < text.size() && text[close + 1] == '(') {
      std::size_t paren = next_paren.find(text, close + 2);
      if (paren != std::string_view::npos) {
        out.push_back(' ');
        pos = paren + 1;
        continue;
      }
    }
    // Only the mark itself is copied, so the search still finds the image in "![a] ![b](c)".
    out.append("![");
    pos = mark + 2;
  }
  return out;
}

std::string html_to_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_tag = false;
  for (char c : text) {
    if (c == '<') {
      out.push_back(' ');
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out.push_back(c);
    }
  }
  // Tags are gone before entities are decoded, so a decoded "<" stays as text. "&amp;" comes last:
  // "&amp;lt;" ends as "&lt;", not "<".
  replace_all(out, "&nbsp;", " ");
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&amp;", "&");
  return out;
}

std::uint64_t count_note_words(std::string_view text) {
  const std::string plain = html_to_text(strip_markdown_images(text));
  std::uint64_t n = 0;
  std::size_t i = 0;
  while (i < plain.size()) {
    // Markdown marks count too, as this path doesn't remove them: "# Hi" gives 3.
    if (!is_unicode_white_space(decode_utf8_at(plain, i))) ++n;
  }
  return n;
}

std::string make_note_preview(std::string_view text, const std::optional<std::string>& format) {
  if (normalize_note_format(format) == "html") {
    return collapse_and_cut(html_to_text(strip_markdown_images(text)));
  }
  // Images must go before links are unwrapped, or "![x](y)" would leave "!x". "# **Hi** [a](b)"
  // becomes "**Hi** [a](b) ", then "Hi [a](b) ", and finally "Hi a".
  std::string joined = markdown_lines_text(strip_markdown_images(text));
  replace_all(joined, "**", "");
  replace_all(joined, "__", "");
  replace_all(joined, "~~", "");
  replace_all(joined, "`", "");
  return collapse_and_cut(html_to_text(unwrap_markdown_links(joined)));
}

}  // namespace zv::services
