// The interface's files, embedded in the executable brotli-compressed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv::core {

struct EmbeddedAsset {
  std::string_view path;          // "index.html", "assets/index-abc.js" (no leading slash)
  std::string_view content_type;  // by extension
  const unsigned char* data;      // brotli stream
  std::size_t size;
};

struct ServedAsset {
  std::string content_type;
  std::string body;  // decompressed
};

// Content type for a file name by its extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view file_name);

// Looks up a request path ("/", "/index.html", "/assets/x.js?v=1") and
// decompresses it; "/" and "" serve index.html. Query and fragment are ignored.
std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path);

}  // namespace zv::core
