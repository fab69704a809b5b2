// The cloud service's usage answer: any text is read or refused with an error.
#include "services/sync/usage.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  (void)sync::parse_sync_usage(text);
  return 0;
}
