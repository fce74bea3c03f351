#pragma once
// The tray's bell, drawn in code at start-up so the icon needs no file.
#include <cstdint>
#include <vector>

#include "shell/tray.h"

namespace vesperly {

inline constexpr int kTrayIconSize = 36;
inline constexpr std::uint8_t kTrayIconRed = 198;
inline constexpr std::uint8_t kTrayIconGreen = 74;
inline constexpr std::uint8_t kTrayIconBlue = 56;

// 36 × 36 straight RGBA: knob, body, rim and clapper in one colour, anti-aliased edges.
TrayIconImage paint_tray_icon();

// Sets pixel (x, y) of a 36 × 36 RGBA canvas to the bell colour with opacity `alpha` (0 to 255,
// fraction cut off), but only when that is more opaque than what the pixel holds already.
void paint_tray_pixel(std::vector<std::uint8_t>& canvas, int x, int y, float alpha);

}  // namespace vesperly
