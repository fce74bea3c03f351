#include "tray/tray_icon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vesperly {

void paint_tray_pixel(std::vector<std::uint8_t>& canvas, int x, int y, float alpha) {
  const std::size_t i = (static_cast<std::size_t>(y) * kTrayIconSize + static_cast<std::size_t>(x)) * 4;
  // The opacity is computed in float; only the cut-off byte counts.
  const float clamped = std::clamp(alpha, 0.0f, 255.0f);
  const auto a = static_cast<std::uint8_t>(clamped);
  if (a > canvas[i + 3]) {
    canvas[i] = kTrayIconRed;
    canvas[i + 1] = kTrayIconGreen;
    canvas[i + 2] = kTrayIconBlue;
    canvas[i + 3] = a;
  }
}

// Every constant and operation below stays in single precision on purpose: the drawing is
// defined that way, and a double-precision variant differs at a few edge pixels.
TrayIconImage paint_tray_icon() {
  TrayIconImage image;
  image.width = kTrayIconSize;
  image.height = kTrayIconSize;
  image.rgba.assign(static_cast<std::size_t>(kTrayIconSize) * kTrayIconSize * 4, 0);
  auto& c = image.rgba;

  for (int y = 0; y < kTrayIconSize; ++y) {
    const float fy = static_cast<float>(y);
    for (int x = 0; x < kTrayIconSize; ++x) {
      const float dx = static_cast<float>(x) - 17.5f;
      const float adx = std::fabs(dx);

      // Knob.
      {
        const float dy = fy - 6.0f;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d <= 2.3f) paint_tray_pixel(c, x, y, d <= 1.5f ? 255.0f : (2.3f - d) / 0.8f * 255.0f);
      }
      // Body: widens slowly at the shoulder, then flares towards the rim.
      if (fy >= 7.0f && fy <= 25.5f) {
        const float t = (fy - 7.0f) / 18.5f;
        const float w = 7.2f * std::pow(t, 0.55f) + 2.0f + 3.2f * std::pow(t, 3.2f);
        if (adx <= w) paint_tray_pixel(c, x, y, std::min((w - adx) / 1.1f, 1.0f) * 255.0f);
      }
      // Rim.
      if (fy >= 24.8f && fy <= 27.8f) {
        if (adx <= 12.8f) paint_tray_pixel(c, x, y, std::min(12.8f - adx, 1.0f) * 255.0f);
      }
      // Clapper.
      {
        const float dy = fy - 30.3f;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d <= 2.7f) paint_tray_pixel(c, x, y, d <= 1.9f ? 255.0f : (2.7f - d) / 0.8f * 255.0f);
      }
    }
  }
  return image;
}

}  // namespace vesperly
