// Version texts of update feeds and the update state: any text is read or refused with an error.
#include "updater/version.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  (void)updater::parse_version(text);
  return 0;
}
