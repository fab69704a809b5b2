// The quick reader of metadata.json: the entries read straight from the
// file's text, without a JSON tree between.
//
// It reads the index as this program writes it, and more loosely any text
// made only of the root object with its one "notes" member and entries that
// are objects of the known keys, each once, with values of their own types
// (white space anywhere JSON allows it, keys in any order, keys with a default
// left out, any string escapes). For any other text, well-formed or not, it
// gives none, and the general reader (json::parse, read_metadata_file)
// decides: what it gives is always what the general reader gives. A text it
// reads is well-formed UTF-8.
//
// Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/notes/records.h"

namespace zv::services {

struct QuickIndex {
  std::vector<NoteMetadata> notes;
  // compact[i]: notes[i] as the compact writer writes it (json::to_string),
  // taken from the entry's own text when that had every key in the writer's
  // order and each value in the writer's form; empty otherwise. They point
  // into memory that compact_owner keeps.
  std::vector<std::string_view> compact;
  std::shared_ptr<const void> compact_owner;
};

// The index of `text`, or none when the general reader has to decide. A large
// text is read in pieces at once (read_index_in_pieces).
std::optional<QuickIndex> read_index_quickly(std::string_view text);

// The same index, read in up to `count` pieces on as many threads (each piece
// taken by the first one free, the calling thread among them), cut between
// entries where the pretty writer puts them; read whole when it
// cannot be cut so or a piece cannot be read alone. What it gives is what
// read_index_quickly gives, for any count.
std::optional<QuickIndex> read_index_in_pieces(std::string_view text, std::size_t count);

}  // namespace zv::services
