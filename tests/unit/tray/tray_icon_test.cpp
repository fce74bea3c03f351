/*
 * Checks the painted tray icon, a 36 by 36 RGBA bell, against values derived from its geometry.
 * Single pixels are compared with opacities computed by hand, and whole-image tests then cover
 * colour, symmetry, the gap above the clapper and the outline's width. The last test drives the
 * pixel painter directly, because the rule for overlapping shapes lives there.
 */
#include "tray/tray_icon.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesperly {
namespace {

// Rows follow one another with four bytes per pixel, opacity last: (17, 6) is pixel 6 * 36 + 17 =
// 233, so its opacity is byte 935.
int alpha_at(const TrayIconImage& img, int x, int y) { return img.rgba[(y * 36 + x) * 4 + 3]; }

TEST(TrayIcon, SizeAndLayout) {
  const auto img = paint_tray_icon();
  EXPECT_EQ(img.width, 36);
  EXPECT_EQ(img.height, 36);
  ASSERT_EQ(img.rgba.size(), 36u * 36u * 4u);
}

// Opacities worked out by hand from the four shapes (knob, body, rim, clapper); the fraction
// of the opacity is cut off, never rounded.
TEST(TrayIcon, PixelTable) {
  struct Case {
    int x, y, alpha;
    const char* why;
  } cases[] = {
      {17, 6, 255, "knob centre"},
      {18, 6, 255, "knob centre, right neighbour"},
      {0, 0, 0, "corner"},
      {35, 35, 0, "opposite corner"},
      {17, 4, 76, "knob edge: (2.3 - 2.0616) / 0.8 * 255 = 76.005"},
      {16, 5, 158, "knob edge: (2.3 - 1.8028) / 0.8 * 255 = 158.49"},
      {16, 7, 158, "knob beats the body's thin first row (115)"},
      {15, 8, 219, "body edge at t = 1/18.5"},
      {7, 24, 188, "body edge one row above the rim"},
      {5, 25, 76, "rim edge: (12.8 - 12.5) * 255 = 76.5"},
      {6, 25, 255, "rim inside"},
      {4, 25, 0, "outside the rim"},
      {5, 27, 76, "last rim row"},
      {17, 28, 110, "clapper top"},
      {16, 28, 0, "beside the clapper top"},
      {15, 31, 33, "clapper edge"},
      {17, 33, 0, "below the clapper"},
  };
  const auto img = paint_tray_icon();
  for (const auto& c : cases) EXPECT_EQ(alpha_at(img, c.x, c.y), c.alpha) << c.why << " at (" << c.x << ", " << c.y << ")";
}

// The colour is not scaled by the opacity: a faint edge pixel carries the same 198, 74, 56 as a
// solid one.
TEST(TrayIcon, OneColourAndTransparentElsewhere) {
  const auto img = paint_tray_icon();
  for (int i = 0; i < 36 * 36; ++i) {
    const auto* p = &img.rgba[i * 4];
    if (p[3] > 0) {
      EXPECT_EQ(p[0], 198) << i;
      EXPECT_EQ(p[1], 74) << i;
      EXPECT_EQ(p[2], 56) << i;
    } else {
      EXPECT_EQ(p[0] | p[1] | p[2], 0) << "a transparent pixel stays all zero: " << i;
    }
  }
}

// The axis lies at x = 17.5, between columns 17 and 18, so column x pairs with 35 - x.
TEST(TrayIcon, MirrorSymmetric) {
  const auto img = paint_tray_icon();
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 18; ++x) EXPECT_EQ(alpha_at(img, x, y), alpha_at(img, 35 - x, y)) << x << "," << y;
}

// Rows 28 and 29 lie below the rim, where only the clapper's circle of radius 2.7 around (17.5,
// 30.3) reaches. In row 28 that leaves columns 17 and 18: column 16 is 2.746 away.
TEST(TrayIcon, GapRowsHoldOnlyTheClapper) {
  const auto img = paint_tray_icon();
  for (int y : {28, 29}) {
    for (int x = 0; x < 36; ++x) {
      const double dx = x - 17.5, dy = y - 30.3;
      const bool in_clapper = std::sqrt(dx * dx + dy * dy) <= 2.7;
      EXPECT_EQ(alpha_at(img, x, y) > 0, in_clapper) << x << "," << y;
    }
  }
}

TEST(TrayIcon, BodyWidensDownToTheRim) {
  const auto img = paint_tray_icon();
  // Counts every pixel with some opacity, however faint, so the soft edges belong to the width.
  auto width = [&](int y) {
    int n = 0;
    for (int x = 0; x < 36; ++x) n += alpha_at(img, x, y) > 0;
    return n;
  };
  for (int y = 8; y <= 25; ++y) EXPECT_GE(width(y), width(y - 1)) << "row " << y;
  // The rim reaches 12.8 to each side of 17.5, which covers columns 5 to 30.
  EXPECT_EQ(width(25), 26);
  EXPECT_LT(width(24), width(25));
  EXPECT_EQ(width(26), width(25));
  EXPECT_EQ(width(27), width(25));
  for (int y = 0; y < 36; ++y) EXPECT_LE(width(y), width(25)) << "row " << y;
}

// The steps share one pixel, so each expected value depends on those before it: 100.9 is cut to
// 100, 50 and an equal 100 change nothing, 300 is capped at 255, and -5 leaves that 255 alone.
TEST(TrayIcon, PaintPixelKeepsTheMoreOpaqueValue) {
  std::vector<std::uint8_t> canvas(36 * 36 * 4, 0);
  struct Step {
    float alpha;
    int expect;
  } steps[] = {{100.9f, 100}, {50.0f, 100}, {100.0f, 100}, {300.0f, 255}, {-5.0f, 255}};
  for (const auto& s : steps) {
    paint_tray_pixel(canvas, 3, 2, s.alpha);
    EXPECT_EQ(canvas[(2 * 36 + 3) * 4 + 3], s.expect) << s.alpha;
  }
  std::vector<std::uint8_t> untouched(36 * 36 * 4, 0);
  paint_tray_pixel(untouched, 0, 0, -1.0f);
  paint_tray_pixel(untouched, 0, 0, 0.99f);
  // Comparing the whole canvas shows that the colour bytes stay zero as well.
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(36 * 36 * 4, 0)) << "an opacity below 1 paints nothing";
}

}  // namespace
}  // namespace vesperly
