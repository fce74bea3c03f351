#include "platform/linux/app_icon.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <cmath>

namespace vesperly {

GdkPixbuf* paint_app_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // Drawn on a 32-unit grid, as the page's own icon.
  const double s = size / 32.0;
  cairo_scale(cr, s, s);

  const double r = 7;  // softened corners
  cairo_new_sub_path(cr);
  cairo_arc(cr, 32 - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, 32 - r, 32 - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, 32 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0xB0 / 255.0, 0x32 / 255.0, 0x24 / 255.0);
  cairo_fill(cr);

  cairo_set_source_rgb(cr, 0xF4 / 255.0, 0xF4 / 255.0, 0xF0 / 255.0);
  // The bell: a rounded dome flaring into a rim, the knob above and the clapper below.
  cairo_move_to(cr, 8, 22);
  cairo_curve_to(cr, 10, 20, 10, 17, 10, 14);
  cairo_curve_to(cr, 10, 10, 12.5, 7.5, 16, 7.5);
  cairo_curve_to(cr, 19.5, 7.5, 22, 10, 22, 14);
  cairo_curve_to(cr, 22, 17, 22, 20, 24, 22);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_rectangle(cr, 7.5, 22, 17, 1.8);
  cairo_fill(cr);
  cairo_arc(cr, 16, 6.5, 1.4, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, 16, 25.6, 2.0, 0, M_PI);
  cairo_fill(cr);
  // The short curved stroke beside the upper right.
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, 20.5, 11.5, 5.5, -M_PI / 2.6, -M_PI / 12);
  cairo_stroke(cr);

  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace vesperly
