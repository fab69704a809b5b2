// The application trash index: any text is read or refused with an error.
#include "services/notes/records.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  (void)services::parse_trash_index(text);
  return 0;
}
