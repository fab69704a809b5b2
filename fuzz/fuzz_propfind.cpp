// The WebDAV PROPFIND answer of a server: any body is read into entries below
// the root or refused with an error; no entry leaves the listed folder's root.
#include "fuzz_input.h"
#include "services/sync/remote/webdav_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto xml = fuzz::text_of(data, size);
  for (auto [root, folder] : {std::pair<std::string_view, std::string_view>{"http://h/dav/zindle/", ""}, {"http://h/dav/zindle/", "notes"}, {"http://h/", ""}}) {
    auto entries = sync::remote::parse_propfind(xml, root, folder);
    if (!entries) continue;
    for (const auto& e : *entries) {
      fuzz::require(!e.path.empty() && e.path.front() != '/');
      fuzz::require(e.size_known || e.size == 0);
      fuzz::require(e.path != ".." && !e.path.starts_with("../") && e.path.find("/../") == std::string::npos &&
                    !e.path.ends_with("/.."));
    }
  }
  return 0;
}
