#include <gtest/gtest.h>

#include "app/window_geometry.h"
#include "common/dpi_scale.h"

namespace {

struct FitCase {
  int32_t W, H, srcW, srcH;
  PixelRect expected;
};

TEST(AspectFit, CentresThePictureKeepingItsShape) {
  const FitCase cases[] = {
      {800, 600, 480, 272, {0, 73, 800, 526}},
      {480, 272, 272, 480, {163, 0, 317, 272}},
      {0, 0, 480, 272, {0, 0, 0, 0}},
      {480, 272, 480, 272, {0, 0, 480, 272}},
      {1280, 1024, 272, 480, {350, 0, 930, 1024}},
      {1, 1000, 480, 272, {0, 500, 1, 500}},
  };
  for (const FitCase& c : cases) {
    const PixelRect r = AspectFitRect(c.W, c.H, c.srcW, c.srcH);
    EXPECT_EQ(r.left, c.expected.left) << c.W << "x" << c.H;
    EXPECT_EQ(r.top, c.expected.top) << c.W << "x" << c.H;
    EXPECT_EQ(r.right, c.expected.right) << c.W << "x" << c.H;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.W << "x" << c.H;
  }
}

TEST(PictureSize, OddRotationsTurnThePictureAndTheStartSize) {
  int32_t w, h;
  for (int32_t rot : {0, 2, 4, -2}) {
    PictureSizeForRotation(rot, w, h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 272);
  }
  for (int32_t rot : {1, 3, 7, -1}) {
    PictureSizeForRotation(rot, w, h);
    EXPECT_EQ(w, 272);
    EXPECT_EQ(h, 480);
  }
  StartClientSize(1, 480, 272, w, h);
  EXPECT_EQ(w, 272);
  EXPECT_EQ(h, 480);
  StartClientSize(2, 640, 360, w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
}

TEST(CursorIdle, HidesOnceAfter180PassesAndShowsOnceOnMove) {
  int32_t idle = 0;
  int hides = 0;
  for (int pass = 0; pass < 179; pass++) EXPECT_EQ(CursorIdlePass(idle, false), CursorAction::None);
  EXPECT_EQ(CursorIdlePass(idle, false), CursorAction::Hide);
  EXPECT_EQ(idle, CursorHidden);
  for (int pass = 0; pass < 500; pass++) hides += CursorIdlePass(idle, false) == CursorAction::Hide;
  EXPECT_EQ(hides, 0);
  EXPECT_EQ(idle, CursorHidden);
  EXPECT_EQ(CursorMoved(idle), CursorAction::Show);
  EXPECT_EQ(CursorMoved(idle), CursorAction::None);
  EXPECT_EQ(idle, 0);
}

TEST(CursorIdle, OpenSettingsWindowShowsTheCursorAndHoldsTheCount) {
  int32_t idle = CursorHidden;
  EXPECT_EQ(CursorIdlePass(idle, true), CursorAction::Show);
  for (int pass = 0; pass < 400; pass++) EXPECT_EQ(CursorIdlePass(idle, true), CursorAction::None);
  EXPECT_EQ(idle, 0);
}

// A window 488 x 307 outside (a 480 x 272 client), title bar 30 high; a 1920 x 1080
// primary monitor with a taskbar at its bottom, and a second one to its left.
TEST(StartWindowPosition, KeepsAReachableTitleBarElsePlacesOnThePrimaryWorkArea) {
  const PixelRect primary = {0, 0, 1920, 1080};
  const PixelRect work = {0, 0, 1920, 1040};
  const PixelRect both[] = {primary, {-1280, 0, 0, 1024}};
  const int32_t centreX = (1920 - 488) / 2, centreY = (1040 - 307) / 2;
  struct Case {
    const char* what;
    int32_t x, y, monitors;
    PixelPoint expected;
  } const cases[] = {
      {"on the primary", 100, 200, 1, {100, 200}},
      {"on the second monitor", -900, 300, 2, {-900, 300}},
      {"second monitor gone", -900, 300, 1, {centreX, centreY}},
      {"far off every monitor", -3000, -3000, 2, {centreX, centreY}},
      {"a grip of the bar at the right edge", 1920 - 64, 10, 1, {1920 - 64, 10}},
      {"less than a grip at the right edge", 1920 - 63, 10, 1, {centreX, centreY}},
      {"half the bar above the top", 0, -15, 1, {0, -15}},
      {"more than half above the top", 0, -16, 1, {centreX, centreY}},
      {"only the frame below the bottom on screen", 0, 1080 - 14, 1, {centreX, centreY}},
      {"the ends of the 32-bit range", INT32_MAX, INT32_MIN, 2, {centreX, centreY}},
  };
  for (const Case& c : cases) {
    const PixelPoint p = StartWindowPosition(c.x, c.y, 488, 307, 30, both, c.monitors, work);
    EXPECT_EQ(p.x, c.expected.x) << c.what;
    EXPECT_EQ(p.y, c.expected.y) << c.what;
  }
  // A window larger than the work area keeps its top-left corner (and title bar) inside it.
  const PixelPoint big =
      StartWindowPosition(-5000, 0, 2500, 1500, 30, both, 1, {0, 40, 1920, 1080});
  EXPECT_EQ(big.x, 0);
  EXPECT_EQ(big.y, 40);
}

}  // namespace

TEST(DpiScale, LengthsAndTheOverlayFactorAtEachScale) {
  const struct {
    int32_t value, dpi, scaled;
  } lengths[] = {
      {480, 96, 480}, {480, 120, 600}, {480, 144, 720}, {272, 144, 408}, {272, 168, 476},
      {480, 192, 960}, {1, 144, 2}, {-3, 144, -5},      // halves away from zero, as MulDiv
      {480, 0, 480}, {480, -144, 480}, {480, 1 << 30, 480},  // no usable DPI: as at 96
      {INT32_MAX, 192, INT32_MAX}, {INT32_MIN, 192, INT32_MIN},  // saturates
  };
  for (const auto& c : lengths)
    EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
  const struct {
    int32_t dpi, factor;
  } factors[] = {{96, 1}, {120, 1}, {143, 1}, {144, 2}, {168, 2}, {192, 2}, {240, 3},
                 {288, 3}, {72, 1}, {0, 1}, {-96, 1}};
  for (const auto& c : factors) EXPECT_EQ(OverlayFactorForDpi(c.dpi), c.factor) << c.dpi;
  // The overlay's space stays at least 272 glyph pixels wide, the turned picture's at 100 %.
  const struct {
    int32_t dpi, backWidth, factor;
  } spaces[] = {{144, 720, 2}, {144, 408, 1}, {192, 544, 2}, {240, 1200, 3}, {240, 680, 2},
                {96, 272, 1}, {144, 100, 1}, {144, 0, 1}, {144, -5, 1}};
  for (const auto& c : spaces)
    EXPECT_EQ(OverlayFactorFor(c.dpi, c.backWidth), c.factor) << c.dpi << " " << c.backWidth;
}
