// A window of its own for a plain text that a page opens in a new browsing
// context as a data URL (the settings panel's font licence): a web view with
// JavaScript off, on an ephemeral web context of its own (no application
// scheme, no init scripts, no bridge, no stored data), that denies every
// permission request and refuses every navigation but the load of that text.
// The window's close button closes it. Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace zv::platform::gtk {

// True for a data URL whose media type is text/plain ("data:text/plain,..."
// or "data:text/plain;charset=utf-8,..."), in any letter case.
bool plain_text_data_url(std::string_view uri);

// Opens a viewer window showing `uri` (a plain-text data URL), titled `title`.
void open_text_viewer(const std::string& uri, const std::string& title);

// Destroys the open viewer windows (the loop is ending).
void close_text_viewers();

}  // namespace zv::platform::gtk
