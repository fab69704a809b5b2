// The path arithmetic the file scope and the asset scope share: a path's
// resolved form, and how deep one path lies below a folder, compared by whole
// components.
#pragma once

#include <cstddef>
#include <filesystem>

namespace zv::platform {

// The absolute, normalised form with links resolved as far as the path exists.
std::filesystem::path resolved_path(const std::filesystem::path& p);

// How many components `inner` has below `dir` (1 for a file directly in it);
// 0 when it is not below it, or is the folder itself. Both are resolved forms.
std::size_t depth_below(const std::filesystem::path& dir, const std::filesystem::path& inner);

}  // namespace zv::platform
