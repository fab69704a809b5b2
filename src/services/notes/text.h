// Text analysis of note bodies: the format, the word count and the preview
// that every NoteMetadata carries, and the two character filters they share.
//
// These are simple character filters, not Markdown or HTML parsers; their
// exact results, quirks included, are what the note list shows. Text is UTF-8;
// a character is one Unicode scalar value and white space is the Unicode
// White_Space set. Pure functions without failures: any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/utf8.h"

namespace zv::services {

// Trimmed and ASCII-lower-cased: "md" or "markdown" give "markdown",
// anything else (none, the empty text included) "html".
std::string normalize_note_format(const std::optional<std::string>& format);

// Whether the ASCII-lower-cased text contains one of the 23 tag fragments
// ("<p", "<div", ..., "<a ", ..., "<span").
bool looks_like_html(std::string_view text);

// Every "![...](...)" becomes one blank; an unfinished image mark is kept.
std::string strip_markdown_images(std::string_view text);

// Tags dropped ("<" becomes a blank), then &nbsp; &lt; &gt; &quot; &amp;
// decoded once each, in that order.
std::string html_to_text(std::string_view text);

// The characters that are not white space once images and tags are gone.
std::uint64_t count_note_words(std::string_view text);

// At most 80 characters on one line with single blanks, made for the format.
std::string make_note_preview(std::string_view text, const std::optional<std::string>& format);

// Unicode white space trimmed at the end only (core/text/utf8.h trims
// both ends).
std::string_view trim_note_white_space_end(std::string_view text);

// The number of characters (Unicode scalar values) of UTF-8 text.
std::size_t count_characters(std::string_view text);

// The line that starts at text[pos] without its end ("\n", "\r\n", or a "\r"
// that ends the text), with pos moved past that end (to text.size() on the
// last line). Requires pos <= text.size(); at the end it gives the empty line.
std::string_view next_line(std::string_view text, std::size_t& pos);

// Decodes the character at text[i] and moves i past it; a malformed sequence
// gives U+FFFD and moves one byte. Requires i < text.size().
char32_t decode_utf8_at(std::string_view text, std::size_t& i);

using core::is_unicode_white_space;

}  // namespace zv::services
