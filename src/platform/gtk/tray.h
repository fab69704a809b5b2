// The tray of the desktop backend: a StatusNotifierItem through
// libayatana-appindicator when a StatusNotifier watcher owns its name on the
// session bus at creation, else a GtkStatusIcon for an XEmbed system tray.
// The icon is the application's own (app_icon.h) at 16 by 16, kept as a
// PNG in the user's cache folder for the indicator. Main thread (calls
// from other threads wait for it there).
#pragma once

#include <memory>
#include <string>

#include "platform/gtk/main_thread.h"
#include "platform/tray.h"

namespace zv::platform::gtk {

std::shared_ptr<Tray> make_gtk_tray(GtkMainThread& main, std::string identifier);

}  // namespace zv::platform::gtk
