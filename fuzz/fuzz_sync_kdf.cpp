// The server's key derivation record: any text is read or refused with an error.
#include "services/sync/crypto.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  (void)sync::parse_remote_kdf(text);
  return 0;
}
