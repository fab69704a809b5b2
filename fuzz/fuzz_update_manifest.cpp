// Release metadata from outside: the update manifest and the digest files
// published beside assets. Any text is read or refused with an error; a digest
// read is always 64 lower-case hexadecimal digits.
#include "fuzz_input.h"
#include "updater/check/manifest.h"
#include "updater/check/release_feeds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  (void)updater::check::parse_update_manifest(text);
  if (auto digest = updater::check::parse_sha256_digest(text)) {
    fuzz::require(digest->size() == 64);
    for (char c : *digest) fuzz::require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  }
  return 0;
}
