#pragma once
// Pixels of two snapshots of the page compared, for the focus ring's tests.
#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace shell_test {

// A rectangle of the page, in its pixels.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};
// All of a page.
inline constexpr Rect WHOLE_PAGE{0, 0, 1 << 20, 1 << 20};

// How many pixels of `area` differ between two snapshots of the page.
inline std::size_t pixels_changed(const std::filesystem::path& a, const std::filesystem::path& b, Rect area) {
  cairo_surface_t* one = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t* two = cairo_image_surface_create_from_png(b.c_str());
  std::size_t changed = 0;
  if (cairo_surface_status(one) == CAIRO_STATUS_SUCCESS && cairo_surface_status(two) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(one);
    cairo_surface_flush(two);
    const int width = std::min(cairo_image_surface_get_width(one), cairo_image_surface_get_width(two));
    const int height = std::min(cairo_image_surface_get_height(one), cairo_image_surface_get_height(two));
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, height); ++y) {
      const auto* row_one = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(one) +
                                                                   y * cairo_image_surface_get_stride(one));
      const auto* row_two = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(two) +
                                                                   y * cairo_image_surface_get_stride(two));
      for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, width); ++x)
        changed += row_one[x] != row_two[x];
    }
  }
  cairo_surface_destroy(one);
  cairo_surface_destroy(two);
  return changed;
}

}  // namespace shell_test
