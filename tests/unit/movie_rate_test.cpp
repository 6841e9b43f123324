// The movie's rate measured from the PSP's frame numbers and their arrival times: frames
// fed as the main loop hands them to the movie, from a PSP whose display refreshes at a
// given rate and whose frames reach the PC late by a given amount.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "capture/movie_rate.h"

namespace {

constexpr int64_t Second = 1000000;
constexpr int64_t ClockStartUs = 7 * 24 * 3600 * Second;  // a steady clock is far from 0

// A PSP whose refreshes come exactly periodUs apart: its k-th refresh carries number
// firstNumber + k and is due at startUs + k * periodUs.
struct Psp {
  int64_t periodUs = 16800;  // 59.5238... a second: whole microseconds, an exact rate
  uint32_t firstNumber = 1000;
  int64_t startUs = ClockStartUs;
  uint32_t Number(uint64_t k) const { return firstNumber + uint32_t(k); }
  int64_t Due(uint64_t k) const { return startUs + int64_t(k) * periodUs; }
};

// Hands refreshes from..to (not included) to the movie, each late by late(k) and left out
// where sent(k) is false.
void Feed(MovieRateEstimate& e, const Psp& psp, uint64_t from, uint64_t to,
          const std::function<int64_t(uint64_t)>& late = nullptr,
          const std::function<bool(uint64_t)>& sent = nullptr) {
  for (uint64_t k = from; k < to; k++)
    if (!sent || sent(k)) MovieRateFrame(e, psp.Number(k), psp.Due(k) + (late ? late(k) : 0));
}

// 1e6 / 16800 frames a second is 59.523809..., written as 59523810 / 10^6 in lowest terms.
const MovieStreamRate ExactRate = {5952381, 100000};

}  // namespace

TEST(MovieRate, SteadyPspGivesItsRateInLowestTermsForEveryStep) {
  // 59523810, 29761905, 19841270, 14880952, 11904762 and 9920635 millionths, reduced.
  const MovieStreamRate byStep[7] = {{}, ExactRate, {5952381, 200000}, {1984127, 100000},
                                     {1860119, 125000}, {5952381, 500000}, {1984127, 200000}};
  MovieRateEstimate e;
  StartMovieRate(e);
  Feed(e, Psp(), 0, 600);
  for (uint32_t step = 1; step <= 6; step++) EXPECT_EQ(byStep[step], MeasuredMovieRate(e, step));
}

TEST(MovieRate, ShortOrImplausibleMeasurementsKeepTheNominalRate) {
  struct Case {
    double perSecond, seconds;
    bool measured;
  };
  const Case cases[] = {
      {60000.0 / 1001, 2.4, false},  // the measured time (anchor to anchor) is under 2 s
      {60000.0 / 1001, 3.5, true},
      {60.0, 10, true},            // a PSP at exactly 60 is measured like any other
      {58.9, 10, true},            // 1.8 % below: still a display's rate
      {61.1, 10, true},
      {58.7, 10, false},           // 2.2 % below: not a display's refreshes
      {61.3, 10, false},
      {30.0, 10, false},           // a plug-in that counts the frames it sends
      {120.0, 10, false},
  };
  for (const Case& c : cases) {
    Psp psp;
    psp.periodUs = int64_t(std::llround(1e6 / c.perSecond));
    MovieRateEstimate e;
    StartMovieRate(e);
    Feed(e, psp, 0, uint64_t(c.seconds * c.perSecond));
    const std::string what = std::to_string(c.perSecond) + " for " + std::to_string(c.seconds);
    for (uint32_t step = 1; step <= 6; step++) {
      const MovieStreamRate r = MeasuredMovieRate(e, step);
      if (!c.measured) {
        EXPECT_EQ(NominalMovieRate(step), r) << what;
        continue;
      }
      const double written = double(r.rate) / r.scale;
      const double truth = 1e6 / double(psp.periodUs) / step;
      EXPECT_NEAR(1.0, written / truth, 1e-7) << what << ", step " << step;
    }
  }
  const MovieStreamRate nominal[6] = {{60, 1}, {30, 1}, {20, 1}, {15, 1}, {12, 1}, {10, 1}};
  for (uint32_t step = 1; step <= 6; step++) EXPECT_EQ(nominal[step - 1], NominalMovieRate(step));
  MovieRateEstimate none;
  StartMovieRate(none);
  EXPECT_EQ(NominalMovieRate(1), MeasuredMovieRate(none, 1));
}

// Whatever comes between, only the numbers and the times of the frames that did arrive
// count; the time that the two clocks did not share is left out.
TEST(MovieRate, PausesGapsWrapsRestartsAndLateFramesChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(MovieRateEstimate&)> feed;
  };
  const Psp psp;
  const Case cases[] = {
      {"steady", [&](MovieRateEstimate& e) { Feed(e, psp, 0, 900); }},
      {"the transfer paused for 5 s (the display went on refreshing)",
       [&](MovieRateEstimate& e) {
         Feed(e, psp, 0, 300);
         Feed(e, psp, 600, 900);
       }},
      {"every third frame missed",
       [&](MovieRateEstimate& e) { Feed(e, psp, 0, 900, nullptr, [](uint64_t k) { return k % 3 != 1; }); }},
      {"the 32-bit number wraps",
       [&](MovieRateEstimate& e) {
         Psp wrapping = psp;
         wrapping.firstNumber = 0xFFFFFF00u;
         Feed(e, wrapping, 0, 900);
       }},
      {"the PSP counts again from 1 after 5 s away (a new link)",
       [&](MovieRateEstimate& e) {
         Feed(e, psp, 0, 450);
         Psp again = psp;
         again.firstNumber = 1;
         again.startUs = psp.Due(450) + 5 * Second;
         Feed(e, again, 0, 450);
       }},
      {"the PC slept for an hour while the PSP stood still",
       [&](MovieRateEstimate& e) {
         Feed(e, psp, 0, 450);
         Psp later = psp;
         later.startUs += 3600 * Second;
         Feed(e, later, 450, 900);
       }},
      {"the frames at either end and one in the middle came late",
       [&](MovieRateEstimate& e) {
         Feed(e, psp, 0, 900, [](uint64_t k) -> int64_t {
           if (k < 3 || k >= 897) return 40000;
           return k == 450 ? 300000 : 0;
         });
       }},
      {"every frame but one in seven up to 6 ms late",
       [&](MovieRateEstimate& e) {
         Feed(e, psp, 0, 900, [](uint64_t k) { return int64_t(k % 7) * 1000; });
       }},
      {"each frame handed to the movie several times",
       [&](MovieRateEstimate& e) {
         for (uint64_t k = 0; k < 900; k++)
           for (int pass = 0; pass < 3; pass++)
             MovieRateFrame(e, psp.Number(k), psp.Due(k) + pass * 1000);
       }},
  };
  for (const Case& c : cases) {
    MovieRateEstimate e;
    StartMovieRate(e);
    c.feed(e);
    EXPECT_EQ(ExactRate, MeasuredMovieRate(e, 1)) << c.what;
  }
}

// An hour at a PSP display's rate, each frame up to 8 ms late and some far later, a few
// missed: the movie's length (its positions at the written rate) and the frames' own time
// differ by less than a frame, at every movie rate.
TEST(MovieRate, AnHourAtThePspsRateDriftsByLessThanAFrame) {
  const double perSecond = 60000.0 / 1001;
  const uint64_t refreshes = uint64_t(3600 * perSecond);
  MovieRateEstimate e;
  StartMovieRate(e);
  uint32_t seed = 12345;
  for (uint64_t k = 0; k < refreshes; k++) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 16) % 100 == 0) continue;  // missed
    int64_t late = int64_t((seed >> 8) % 8000);
    if (k % 997 == 0) late += 60000;
    MovieRateFrame(e, 500 + uint32_t(k), ClockStartUs + int64_t(double(k) * 1e6 / perSecond) + late);
  }
  for (uint32_t step = 1; step <= 6; step++) {
    const MovieStreamRate r = MeasuredMovieRate(e, step);
    const double positions = double(refreshes / step);
    const double movieSeconds = positions * r.scale / r.rate;
    const double framesSeconds = positions * step / perSecond;
    EXPECT_LT(std::fabs(movieSeconds - framesSeconds), step / perSecond) << "step " << step;
  }
}

TEST(MovieRate, FramePeriodIsTheRateRounded) {
  struct Case {
    MovieStreamRate rate;
    uint32_t us;
  };
  const Case cases[] = {{{60, 1}, 16667},      {{30, 1}, 33333},          {{10, 1}, 100000},
                        {{2997003, 50000}, 16683}, {ExactRate, 16800},     {{1, 1}, 1000000},
                        {{59940060, 1000000}, 16683}, {{0, 1}, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.us, MovieMicroSecPerFrame(c.rate)) << c.rate.rate << "/" << c.rate.scale;
}

// The note takes the rate once the measurement is trusted, then each time the measured time
// has grown by half, and at least every 10 s (the measured time moves on in half-second
// blocks).
TEST(MovieRate, NoteTakesTheRateAsTheMeasurementGrows) {
  const Psp psp;
  MovieRateEstimate e;
  StartMovieRate(e);
  std::vector<int64_t> noted;
  for (uint64_t k = 0; k < uint64_t(60 * Second / psp.periodUs); k++) {
    MovieRateFrame(e, psp.Number(k), psp.Due(k));
    if (MovieRateNoteDue(e)) noted.push_back(MovieRateSpanUs(e));
  }
  ASSERT_GE(noted.size(), 8u);
  EXPECT_GE(noted[0], MovieRateMinSpanUs);
  EXPECT_LE(noted[0], MovieRateMinSpanUs + MovieRateBlockUs + psp.periodUs);
  for (size_t i = 1; i < noted.size(); i++) {
    const int64_t due = noted[i - 1] + std::min(noted[i - 1] / 2, MovieRateNoteEveryUs);
    EXPECT_GE(noted[i], due) << i;
    EXPECT_LE(noted[i], due + MovieRateBlockUs + psp.periodUs) << i;
  }
  EXPECT_GE(noted.back(), 60 * Second - MovieRateNoteEveryUs - 2 * Second);
}
