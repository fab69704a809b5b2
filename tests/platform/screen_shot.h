// What an X screen shows in a rectangle, read back from the server: the
// luminance mean and variance of its pixels and the colours of two sample
// points. Call on the GTK main thread. With ZV_TEST_SCREENSHOT set, the
// rectangle is also saved there as PNG.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <optional>

namespace zv::test {

struct ScreenShot {
  double mean = 0;
  double variance = 0;
  std::array<int, 3> left{};   // colour a quarter into the middle row
  std::array<int, 3> right{};  // and three quarters in
};

// None when the server gives no pixels for the rectangle.
inline std::optional<ScreenShot> shoot_screen(int x, int y, int width, int height) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, x, y, width, height);
  if (!pix) return std::nullopt;
  if (const char* keep = std::getenv("ZV_TEST_SCREENSHOT")) gdk_pixbuf_save(pix, keep, "png", nullptr, nullptr);
  int w = gdk_pixbuf_get_width(pix), h = gdk_pixbuf_get_height(pix);
  int stride = gdk_pixbuf_get_rowstride(pix), channels = gdk_pixbuf_get_n_channels(pix);
  const guchar* px = gdk_pixbuf_read_pixels(pix);
  double sum = 0, sum2 = 0;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const guchar* p = px + row * stride + col * channels;
      double l = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      sum += l;
      sum2 += l * l;
    }
  }
  ScreenShot s;
  double n = double(w) * h;
  s.mean = sum / n;
  s.variance = sum2 / n - s.mean * s.mean;
  auto at_px = [&](int col, int row) {
    const guchar* p = px + row * stride + col * channels;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  s.left = at_px(w / 4, h / 2);
  s.right = at_px(3 * w / 4, h / 2);
  g_object_unref(pix);
  return s;
}

// The whole screen.
inline std::optional<ScreenShot> shoot_whole_screen() {
  GdkWindow* root = gdk_get_default_root_window();
  return shoot_screen(0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
}

}  // namespace zv::test
