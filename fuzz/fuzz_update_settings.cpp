// The update settings, as stored and as the interface sends them.
#include "core/json/json.h"
#include "fuzz_input.h"
#include "updater/state/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto value = json::parse_document(fuzz::text_of(data, size));
  if (!value) return 0;
  (void)updater::state::read_stored_update_settings(*value);
  (void)updater::state::read_update_settings_dto(*value);
  return 0;
}
