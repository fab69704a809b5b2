// The JSON reader: any text either fails or gives a value whose compact text
// reads back as the same value.
#include "core/json/json.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  auto value = json::parse(text);
  auto document = json::parse_document(text);
  fuzz::require(value.has_value() == document.has_value());
  if (!value) return 0;
  json::Writer w(json::Style::compact);
  w.value(*value);
  auto again = json::parse(w.take());
  fuzz::require(again.has_value() && *again == *value);
  return 0;
}
