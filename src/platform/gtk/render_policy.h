// How the web views draw: with the GPU when the machine has one, on the CPU
// otherwise.
//
// WebKit composites pages with OpenGL by default. Without a GPU that is
// Mesa's software rasteriser (llvmpipe): the application then pays for a
// second renderer running on the CPU, tens of MiB in the web process and a
// few hundred milliseconds of EGL start-up in the application and the web
// process before the first paint, for pages that the plain CPU painter shows
// the same. So on a machine without a DRM render node (/dev/dri/renderD*)
// WebKit is told, before anything of it starts, not to composite
// (WEBKIT_DISABLE_COMPOSITING_MODE=1, which its processes inherit); a value
// the user set is kept, and a machine with a render node keeps WebKit's own
// choice.
#pragma once

#include <filesystem>

namespace zv::platform::gtk {

// Whether `dri_dir` (normally /dev/dri) holds a DRM render node, "renderD"
// followed by its number. A missing or unreadable folder holds none.
bool has_render_node(const std::filesystem::path& dri_dir);

// Applies the choice above for this process; call before WebKit starts
// (before the first web context). Idempotent.
void choose_render_mode();

}  // namespace zv::platform::gtk
