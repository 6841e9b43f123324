// The start-up table: each step fails in turn; what was started is stopped in reverse and
// nothing else is started or stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/start_steps.h"

namespace {

struct Journal {
  int failAt = -1;                 // the step whose start fails, -1 for none
  std::vector<std::string> calls;  // "start N" and "stop N" in call order
};

template <int N>
bool StartOne(Journal& j) {
  j.calls.push_back("start " + std::to_string(N));
  return N != j.failAt;
}
template <int N>
void StopOne(Journal& j) {
  j.calls.push_back("stop " + std::to_string(N));
}

const StartStep<Journal> steps[] = {
    {"0", StartOne<0>, StopOne<0>}, {"1", StartOne<1>, StopOne<1>},
    {"2", StartOne<2>, StopOne<2>}, {"3", StartOne<3>, StopOne<3>},
    {"4", StartOne<4>, StopOne<4>}, {"5", StartOne<5>, StopOne<5>},
    {"6", StartOne<6>, StopOne<6>},
};
constexpr int StepCount = int(sizeof steps / sizeof steps[0]);

}  // namespace

TEST(StartSteps, EachFailingStartStopsThoseBeforeItInReverseAndStartsNoMore) {
  for (int fail = 0; fail < StepCount; fail++) {
    Journal j;
    j.failAt = fail;
    EXPECT_FALSE(StartInOrder(steps, StepCount, j)) << "step " << fail;
    std::vector<std::string> expected;
    for (int i = 0; i <= fail; i++) expected.push_back("start " + std::to_string(i));
    for (int i = fail - 1; i >= 0; i--) expected.push_back("stop " + std::to_string(i));
    EXPECT_EQ(j.calls, expected) << "step " << fail;
  }
}

TEST(StartSteps, AllStartedInOrderThenStoppedInReverseAtExit) {
  Journal j;
  ASSERT_TRUE(StartInOrder(steps, StepCount, j));
  StopInReverse(steps, StepCount, j);
  std::vector<std::string> expected;
  for (int i = 0; i < StepCount; i++) expected.push_back("start " + std::to_string(i));
  for (int i = StepCount - 1; i >= 0; i--) expected.push_back("stop " + std::to_string(i));
  EXPECT_EQ(j.calls, expected);
}
