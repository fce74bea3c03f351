#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vesperly {

// The application icon at `size` pixels: a cream-white bell with a short curved stroke beside
// its upper right, on a red tile with softened corners. A new reference.
GdkPixbuf* paint_app_icon(int size);

}  // namespace vesperly
