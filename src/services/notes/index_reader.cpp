#include "services/notes/index_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

#include "core/json/json.h"
#include "core/json/plain_run.h"
#include "core/shared_parts.h"
#include "core/text/utf8.h"
#include "core/time.h"

namespace zv::services {

namespace {

using json::detail::plain_run;

// The entry's keys in the writer's order.
constexpr std::string_view kKeys[] = {"id",        "title",   "fileName",    "category", "createdAt", "updatedAt",
                                      "wordCount", "preview", "manualOrder", "pinned",   "parentId",  "format"};
constexpr std::size_t kKeyCount = std::size(kKeys);
enum Key : std::size_t {
  kId,
  kTitle,
  kFileName,
  kCategory,
  kCreatedAt,
  kUpdatedAt,
  kWordCount,
  kPreview,
  kManualOrder,
  kPinned,
  kParentId,
  kFormat
};
constexpr unsigned kRequired = 1u << kId | 1u << kTitle | 1u << kFileName | 1u << kCreatedAt | 1u << kUpdatedAt |
                               1u << kWordCount | 1u << kPreview;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A timestamp's text as format_rfc3339 writes the instant that
// parse_rfc3339 reads from it: "YYYY-MM-DDTHH:MM:SS", then a fraction of 3, 6
// or 9 digits whose last three are not all zero, then "Z". Only called for a
// text that parse_rfc3339 has read.
bool is_written_time_form(std::string_view t) {
  const std::size_t n = t.size();
  if (n != 20 && n != 24 && n != 27 && n != 30) return false;
  for (std::size_t i : {4u, 7u}) {
    if (t[i] != '-') return false;
  }
  if (t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[n - 1] != 'Z') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u}) {
    if (!is_digit(t[i])) return false;
  }
  if (t.substr(17, 2) > "59") return false;  // a leap second is read as another instant
  if (n == 20) return true;
  if (t[19] != '.') return false;
  for (std::size_t i = 20; i < n - 1; ++i) {
    if (!is_digit(t[i])) return false;
  }
  return t.substr(n - 4, 3) != "000";
}

// What one reader took from its piece of the text: the entries, and where
// each one's compact text stands in the buffer the readers share (a size of
// 0: none).
struct Piece {
  std::vector<NoteMetadata> notes;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
};

constexpr std::size_t kNone = std::string_view::npos;

class QuickReader {
 public:
  // Reads from text[from] on and writes compact texts to compact[from] on:
  // an entry's compact text is never longer than its text, so that a piece
  // writes only where its own text stands.
  QuickReader(std::string_view text, std::size_t from, char* compact)
      : s_(text), i_(from), compact_(compact), written_(from) {}

  // The piece that starts the text (`first`: with the root object's head) or
  // follows a comma between entries, up to the comma at `stop` after one of
  // its entries, or (`stop` kNone) to the end of the text.
  bool read(bool first, std::size_t stop) {
    // A written entry takes some 400 bytes or more; more entries only grow the lists again.
    const std::size_t guess = ((stop == kNone ? s_.size() : stop) - i_) / 400 + 1;
    piece_.notes.reserve(guess);
    piece_.spans.reserve(guess);
    if (first) {
      std::string_view key;
      if (!take('{') || !take_key(key) || key != "notes" || !take(':') || !take('[')) return false;
      skip_ws();
      if (at(']')) return stop == kNone && tail();
    }
    if (!entries(stop)) return false;
    return stop != kNone || tail();
  }

  Piece& piece() { return piece_; }

 private:
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }

  bool take(char c) {
    skip_ws();
    if (!at(c)) return false;
    ++i_;
    return true;
  }

  // Entries, each followed by a comma, up to the one after which the comma
  // stands at `stop`; with `stop` kNone up to the closing bracket.
  bool entries(std::size_t stop) {
    while (true) {
      if (!entry(piece_.notes.emplace_back())) return false;
      skip_ws();
      if (stop != kNone && i_ >= stop) return i_ == stop;
      if (at(']')) return stop == kNone;
      if (!at(',')) return false;
      ++i_;
    }
  }

  // At the closing bracket: it, the root object's end and nothing more.
  bool tail() {
    ++i_;  // ]
    if (!take('}')) return false;
    skip_ws();
    return i_ == s_.size();
  }

  // At a string without escapes or bytes past ASCII: its text as it stands,
  // and past it. False, and nothing read, for any other string.
  bool plain_string(std::string_view& out) {
    if (!at('"')) return false;
    const std::size_t start = i_ + 1;
    const std::size_t run = plain_run(s_.data() + start, s_.size() - start, true);
    if (start + run >= s_.size() || s_[start + run] != '"') return false;
    out = s_.substr(start, run);
    i_ = start + run + 1;
    return true;
  }

  // A key without escapes as it stands in the text; one with them decoded.
  bool take_key(std::string_view& key) {
    skip_ws();
    if (plain_string(key)) return true;
    bool plain = true;
    if (!string(key_text_, plain)) return false;
    key = key_text_;
    return true;
  }

  // A string into `out`; `plain` is cleared when it held an escape.
  bool string(std::string& out, bool& plain) {
    if (!at('"')) return false;
    ++i_;
    out.clear();
    while (true) {
      const std::size_t run = plain_run(s_.data() + i_, s_.size() - i_, true);
      out.append(s_.data() + i_, run);
      i_ += run;
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const core::Utf8Char d = core::decode_utf8_char(s_, i_);
        if (!d.valid) return false;
        out.append(s_.data() + i_, d.length);
        i_ += d.length;
        continue;
      }
      plain = false;
      if (!escape(out)) return false;
    }
  }

  // At the backslash.
  bool escape(std::string& out) { return json::detail::decode_escape(s_, i_, out) == json::detail::EscapeFault::none; }

  // Digits of a whole number without a fraction or exponent, as the general
  // reader holds it as an integer: no leading zero, within 64 bits.
  bool magnitude(std::uint64_t& out) {
    const std::size_t start = i_;
    out = 0;
    while (i_ < s_.size() && is_digit(s_[i_])) {
      const auto digit = static_cast<std::uint64_t>(s_[i_] - '0');
      if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
      out = out * 10 + digit;
      ++i_;
    }
    if (i_ == start || (s_[start] == '0' && i_ - start > 1)) return false;
    return i_ >= s_.size() || (s_[i_] != '.' && s_[i_] != 'e' && s_[i_] != 'E');
  }

  bool u64(std::uint64_t& out) { return !at('-') && magnitude(out); }

  // A negative zero is a floating-point number to the general reader.
  bool i64(std::int64_t& out) {
    const bool negative = at('-');
    if (negative) ++i_;
    std::uint64_t m = 0;
    if (!magnitude(m)) return false;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
      if (m > kMax) return false;
      out = static_cast<std::int64_t>(m);
      return true;
    }
    if (m == 0 || m > kMax + 1) return false;
    out = m == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(m);
    return true;
  }

  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // A string value; its text is the writer's when it has no escape or only
  // the escapes the writer makes.
  bool text(std::string& out, bool& written_form) {
    const std::size_t start = i_;
    bool plain = true;
    if (!string(out, plain)) return false;
    if (!plain && written_form) {
      std::string quoted;
      json::append_quoted(quoted, out);
      written_form = quoted == s_.substr(start, i_ - start);
    }
    return true;
  }

  bool timestamp(core::Timestamp& out, bool& written_form) {
    std::string_view t;
    const bool plain = plain_string(t);
    if (!plain) {
      bool unused = true;
      if (!string(time_text_, unused)) return false;
      t = time_text_;
    }
    auto parsed = core::parse_rfc3339(t);
    if (!parsed) return false;
    out = *parsed;
    written_form = written_form && plain && is_written_time_form(t);
    return true;
  }

  // One member's value; `written_form` is cleared when its text is not the
  // compact writer's.
  bool value(std::size_t key, NoteMetadata& m, bool& written_form) {
    switch (key) {
      case kId:
        return text(m.id, written_form);
      case kTitle:
        return text(m.title, written_form);
      case kFileName:
        return text(m.file_name, written_form);
      case kCategory:
        return text(m.category, written_form);
      case kCreatedAt:
        return timestamp(m.created_at, written_form);
      case kUpdatedAt:
        return timestamp(m.updated_at, written_form);
      case kWordCount:
        return u64(m.word_count);
      case kPreview:
        return text(m.preview, written_form);
      case kManualOrder:
        return i64(m.manual_order);
      case kPinned:
        m.pinned = word("true");
        return m.pinned || word("false");
      case kParentId:
        if (word("null")) return true;
        return text(m.parent_id.emplace(), written_form);
      default:
        return text(m.format, written_form);
    }
  }

  // An entry, with its compact text when it is in the writer's form.
  bool entry(NoteMetadata& m) {
    if (!take('{')) return false;
    std::string_view raw[kKeyCount];
    unsigned seen = 0;
    std::size_t count = 0;
    bool written_form = true;
    while (true) {
      std::string_view key;
      if (!take_key(key)) return false;
      const std::size_t k = count < kKeyCount && kKeys[count] == key ? count : key_number(key);
      if (k == kKeyCount || (seen & 1u << k) != 0) return false;
      seen |= 1u << k;
      written_form = written_form && k == count;
      ++count;
      if (!take(':')) return false;
      skip_ws();
      const std::size_t start = i_;
      if (!value(k, m, written_form)) return false;
      raw[k] = s_.substr(start, i_ - start);
      skip_ws();
      if (at('}')) break;
      if (!at(',')) return false;
      ++i_;
    }
    ++i_;  // }
    if ((seen & kRequired) != kRequired) return false;
    const std::size_t start = written_;
    if (written_form && count == kKeyCount) write_compact_text(raw);
    piece_.spans.emplace_back(start, written_ - start);
    return true;
  }

  static std::size_t key_number(std::string_view key) {
    std::size_t k = 0;
    while (k < kKeyCount && kKeys[k] != key) ++k;
    return k;
  }

  void write_compact_text(const std::string_view (&raw)[kKeyCount]) {
    std::size_t size = 2 + kKeyCount - 1;
    for (std::size_t k = 0; k < kKeyCount; ++k) size += kKeys[k].size() + 3 + raw[k].size();
    if (written_ + size > i_) return;  // never: the entry's own text was longer
    char* out = compact_ + written_;
    auto put = [&](std::string_view part) {
      std::memcpy(out, part.data(), part.size());
      out += part.size();
    };
    *out++ = '{';
    for (std::size_t k = 0; k < kKeyCount; ++k) {
      if (k > 0) *out++ = ',';
      *out++ = '"';
      put(kKeys[k]);
      put("\":");
      put(raw[k]);
    }
    *out++ = '}';
    written_ += size;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  char* compact_;
  std::size_t written_;  // where the next compact text goes in compact_
  Piece piece_;
  std::string key_text_;
  std::string time_text_;
};

// Where the pretty writer puts one entry's end and the next one's start: a
// line break is never inside a string, so this always stands between two
// entries of a text that is read whole.
constexpr std::string_view kBetweenEntries = "},\n    {";

// The commas after which the text is cut into about `count` pieces of
// similar size, each between two entries as the writer lays them out.
std::vector<std::size_t> piece_stops(std::string_view text, std::size_t count) {
  std::vector<std::size_t> stops;
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t from = std::max(text.size() / count * k, stops.empty() ? 0 : stops.back() + 1);
    const std::size_t at = text.find(kBetweenEntries, from);
    if (at == kNone) break;
    stops.push_back(at + 1);
  }
  return stops;
}

// The pieces read each by its own reader, on up to one thread per piece:
// each piece is taken by the first thread to be free, the calling thread
// among them (so that it never waits for a thread that has not started);
// none when any of them could not be read.
std::optional<std::vector<Piece>> read_pieces(std::string_view text, const std::vector<std::size_t>& stops,
                                              char* compact) {
  const std::size_t count = stops.size() + 1;
  auto read_one = [&](std::size_t k) -> std::optional<Piece> {
    QuickReader reader(text, k == 0 ? 0 : stops[k - 1] + 1, compact);
    if (!reader.read(k == 0, k < stops.size() ? stops[k] : kNone)) return std::nullopt;
    return std::move(reader.piece());
  };
  std::vector<std::optional<Piece>> read(count);
  core::share_parts(count, count - 1, [&](std::size_t k) { read[k] = read_one(k); });
  std::vector<Piece> pieces;
  pieces.reserve(count);
  for (auto& p : read) {
    if (!p) return std::nullopt;
    pieces.push_back(std::move(*p));
  }
  return pieces;
}

}  // namespace

std::optional<QuickIndex> read_index_in_pieces(std::string_view text, std::size_t count) {
  std::shared_ptr<char[]> compact = std::make_shared_for_overwrite<char[]>(text.size() + 1);
  std::optional<std::vector<Piece>> pieces;
  if (count > 1) {
    const std::vector<std::size_t> stops = piece_stops(text, count);
    if (!stops.empty()) pieces = read_pieces(text, stops, compact.get());
  }
  if (!pieces) {
    // One piece: the whole text, as the pieces read together read it.
    QuickReader reader(text, 0, compact.get());
    if (!reader.read(true, kNone)) return std::nullopt;
    pieces.emplace().push_back(std::move(reader.piece()));
  }
  QuickIndex out;
  std::size_t total = 0;
  for (const Piece& p : *pieces) total += p.notes.size();
  out.notes = std::move(pieces->front().notes);
  out.notes.reserve(total);
  out.compact.reserve(total);
  for (std::size_t k = 0; k < pieces->size(); ++k) {
    Piece& p = (*pieces)[k];
    if (k > 0) std::move(p.notes.begin(), p.notes.end(), std::back_inserter(out.notes));
    for (const auto& [start, size] : p.spans) out.compact.emplace_back(compact.get() + start, size);
  }
  out.compact_owner = std::move(compact);
  return out;
}

std::optional<QuickIndex> read_index_quickly(std::string_view text) {
  // Pieces of half a megabyte or more, read at once on up to eight threads.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return read_index_in_pieces(text, std::min({text.size() >> 19, std::size_t{8}, cores}));
}

}  // namespace zv::services
