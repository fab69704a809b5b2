// The update helper's command line, arguments split at NUL bytes: read or
// refused with a message; a record read is written back to arguments that read
// as the same record.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "updater/helper/args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  std::vector<std::string> args;
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  auto parsed = updater::helper::parse_helper_args(args);
  if (!parsed) {
    fuzz::require(!parsed.error().empty());
    return 0;
  }
  auto again = updater::helper::parse_helper_args(updater::helper::build_helper_command(*parsed));
  fuzz::require(again.has_value() && *again == *parsed);
  return 0;
}
