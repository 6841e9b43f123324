#include <gtest/gtest.h>

#include "app/pass_gaps.h"

namespace {

TEST(PassGaps, ASecondOfPassesReportsItsLongestGapAndTheSlowOnesThenBeginsAgain) {
  PassGaps g;
  char line[96] = "";
  int64_t t = 5000000;
  EXPECT_FALSE(g.PassBegan(t, line, sizeof line));  // the first pass has no gap
  // 56 passes a refresh apart, one held 31 ms and one 20 ms (not over).
  for (int i = 0; i < 56; i++) EXPECT_FALSE(g.PassBegan(t += 16667, line, sizeof line));
  EXPECT_FALSE(g.PassBegan(t += 31000, line, sizeof line));
  EXPECT_FALSE(g.PassBegan(t += 20000, line, sizeof line));
  ASSERT_TRUE(g.PassBegan(t = 5000000 + 1000000, line, sizeof line));
  EXPECT_STREQ(line, "quovix passes 59 longest_us 31000 over_20ms 1\n");
  ASSERT_TRUE(g.PassBegan(t += 1000000, line, sizeof line));  // a second with one long gap
  EXPECT_STREQ(line, "quovix passes 1 longest_us 1000000 over_20ms 1\n");
}

}  // namespace
