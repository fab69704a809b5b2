// The notes index (metadata.json): any text is read or refused with an error,
// and the quick reader gives what the general reader gives (the same entries
// or an error; each compact text it takes is the compact writer's, and what it
// reads is well-formed UTF-8), read whole or in pieces.
#include "core/json/json.h"
#include "core/text/utf8.h"
#include "fuzz_input.h"
#include "services/notes/index_reader.h"
#include "services/notes/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  const auto read = services::parse_metadata_file(text);
  auto tree = json::parse(text);
  json::Result<services::MetadataFile> general = std::unexpected(json::Error{});
  if (tree) general = services::read_metadata_file(*tree);
  fuzz::require(read.has_value() == general.has_value() && (!read || read->notes == general->notes));
  const auto quick = services::read_index_quickly(text);
  const auto pieces = services::read_index_in_pieces(text, 3);
  fuzz::require(pieces.has_value() == quick.has_value() &&
                (!quick || (pieces->notes == quick->notes && pieces->compact == quick->compact)));
  if (quick) {
    fuzz::require(general && quick->notes == general->notes && quick->compact.size() == quick->notes.size());
    fuzz::require(core::is_valid_utf8(text));
    for (std::size_t i = 0; i < quick->notes.size(); ++i) {
      fuzz::require(quick->compact[i].empty() || quick->compact[i] == json::to_string(quick->notes[i]));
    }
  }
  return 0;
}
