// The application's icon for its windows and its tray. An installed copy
// finds its icon in the icon theme under the application identifier (the
// hicolor theme's files that `cmake --install` puts there); a copy run from its
// build folder draws the same picture, a paper-coloured note with a green fold,
// in code. Main thread.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace zv::platform::gtk {

// True when the default icon theme holds an icon named `identifier`.
bool app_icon_installed(const std::string& identifier);

// The icon at `size` pixels square: the theme's when installed, else drawn.
// The caller owns the returned reference.
GdkPixbuf* load_app_icon(const std::string& identifier, int size);

// Makes the icon every window of this process shows by default.
void set_default_window_icon(const std::string& identifier);

}  // namespace zv::platform::gtk
