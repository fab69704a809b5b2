// The WebDAV PROPFIND answer of a server: any body is read into entries below
// the root or refused with an error; no entry leaves the listed folder's root.
// A body read as it arrives, in two pieces split anywhere, reads as the whole.
#include "fuzz_input.h"
#include "services/sync/remote/webdav_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto xml = fuzz::text_of(data, size);
  const std::size_t split = size == 0 ? 0 : data[0] * size / 256;
  for (auto [root, folder] : {std::pair<std::string_view, std::string_view>{"http://h/dav/zindle/", ""}, {"http://h/dav/zindle/", "notes"}, {"http://h/", ""}}) {
    auto entries = sync::remote::parse_propfind(xml, root, folder);
    sync::remote::PropfindReader reader(root, folder);
    if (reader.feed(xml.substr(0, split))) (void)reader.feed(xml.substr(split));
    auto pieces = reader.finish();
    fuzz::require(entries.has_value() == pieces.has_value());
    if (!entries) {
      fuzz::require(entries.error().message == pieces.error().message);
      continue;
    }
    fuzz::require(entries->size() == pieces->size());
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const auto& e = (*entries)[i];
      fuzz::require(e.path == (*pieces)[i].path && e.etag == (*pieces)[i].etag && e.size == (*pieces)[i].size);
      fuzz::require(!e.path.empty() && e.path.front() != '/');
      fuzz::require(e.size_known || e.size == 0);
      fuzz::require(e.path != ".." && !e.path.starts_with("../") && e.path.find("/../") == std::string::npos &&
                    !e.path.ends_with("/.."));
    }
  }
  return 0;
}
