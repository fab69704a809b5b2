/*
 * Chooses between the icon theme and a picture painted in memory, for a single pixbuf or for the
 * default icon of GTK windows. Both paths ask app_icon_installed first, and load_app_icon also
 * falls back to draw_icon when the theme lists the icon but fails to load it. draw_icon hands its
 * caller a new reference.
 */
#include "platform/gtk/app_icon.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>

namespace zv::platform::gtk {

namespace {

// The icon drawn at 16 by 16 and scaled to `size`.
GdkPixbuf* draw_icon(int size) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* px = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      guchar* p = px + y * stride + x * 4;
      const bool inside = x >= 2 && x <= 13 && y >= 1 && y <= 14;
      // A stepped triangle in the upper right corner: row 1 takes x from 10 to 13, row 4 only x =
      // 13, and row 5 would need x >= 14, which is outside the note.
      const bool fold = x + (14 - y) >= 23;
      const bool line = (y == 5 || y == 8 || y == 11) && x >= 4 && x <= 11;
      std::array<guchar, 4> c{0, 0, 0, 0};
      if (inside && fold) {
        c = {0x4f, 0x8a, 0x5b, 0xff};
      } else if (inside && line) {
        c = {0x6b, 0x6b, 0x6b, 0xff};
      } else if (inside) {
        c = {0xf6, 0xf3, 0xec, 0xff};
      }
      std::copy(c.begin(), c.end(), p);
    }
  }
  if (size == 16) return pixbuf;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_NEAREST);
  g_object_unref(pixbuf);
  return scaled;
}

}  // namespace

bool app_icon_installed(const std::string& identifier) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  return theme && gtk_icon_theme_has_icon(theme, identifier.c_str());
}

GdkPixbuf* load_app_icon(const std::string& identifier, int size) {
  if (app_icon_installed(identifier)) {
    GError* error = nullptr;
    GdkPixbuf* icon = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), identifier.c_str(), size,
                                               GTK_ICON_LOOKUP_FORCE_SIZE, &error);
    if (icon) return icon;
    g_clear_error(&error);
  }
  return draw_icon(size);
}

void set_default_window_icon(const std::string& identifier) {
  if (app_icon_installed(identifier)) {
    gtk_window_set_default_icon_name(identifier.c_str());
    return;
  }
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64}) icons = g_list_append(icons, draw_icon(size));
  gtk_window_set_default_icon_list(icons);
  // GTK keeps its own references to the pixbufs, so the list and the references from draw_icon are
  // dropped here.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace zv::platform::gtk
