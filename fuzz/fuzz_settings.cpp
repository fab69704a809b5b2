// The settings file (config.json): any text is read or refused with an error.
#include "config/app_config.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  (void)config::parse_app_config(text);
  return 0;
}
