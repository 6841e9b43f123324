#include <gtest/gtest.h>

#include "app/window_geometry.h"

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

}  // namespace
