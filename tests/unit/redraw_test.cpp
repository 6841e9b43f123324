// Whether a pass draws: what changed, as a pass finds it, against what was presented.
#include <gtest/gtest.h>

#include "app/redraw.h"

namespace {

TEST(Redraw, DrawsOnlyWhenSomethingShownChanged) {
  Redraw r;
  const PassChanges nothing = {false, false, 0};
  EXPECT_TRUE(r.Due(nothing));  // nothing presented yet
  r.Presented(true, 0);
  EXPECT_FALSE(r.Due(nothing));
  struct Case {
    const char* what;
    PassChanges changes;
  };
  const Case cases[] = {
      {"a new frame converted", {true, false, 0}},
      {"the overlay's texts", {false, true, 0}},
      {"the device was reset", {false, false, 1}},
  };
  for (const Case& c : cases) EXPECT_TRUE(r.Due(c.changes)) << c.what;
  r.Invalidate();  // resized, exposed, full screen, a setting
  EXPECT_TRUE(r.Due(nothing));
  r.Presented(true, 1);
  EXPECT_FALSE(r.Due({false, false, 1}));
}

TEST(Redraw, AFailedPresentDrawsAgainAndAQuietWindowNowAndThen) {
  Redraw r;
  r.Presented(false, 0);  // the device was lost at this Present
  EXPECT_TRUE(r.Due({false, false, 0}));
  r.Presented(true, 0);
  int32_t skipped = 0;
  while (!r.Due({false, false, 0}) && skipped < 1000) {
    r.Skipped();
    skipped++;
  }
  EXPECT_EQ(skipped, RedrawAtLeastEveryPasses - 1);
}

}  // namespace
