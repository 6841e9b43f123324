/*
 * Fits a movie's frame rate to its frames' numbers and arrival times. MovieRateFrame extends the
 * current stretch and offers the frame to its blocks, or closes the stretch into the running
 * totals when the clocks disagree. The queries add the open stretch to those totals, so they may
 * be asked at any time after StartMovieRate.
 */
#include "capture/movie_rate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "capture/movie_timeline.h"

namespace {

// Microseconds of `count` numbers at the nominal rate.
int64_t NominalUs(uint64_t count) {
  return int64_t(count) * 1000000 / int64_t(MovieNominalNumbersPerSecond);
}

void StartStretch(MovieRateEstimate& e, uint32_t number, int64_t us) {
  e.started = 1;
  e.lastNumber = number;
  e.lastUs = us;
  e.count = 0;
  e.first = {0, us, us};
  e.firstBlockEndUs = us + MovieRateBlockUs;
  e.firstDone = 0;
  e.block = {};
  e.blockEndUs = 0;
  e.previous = {};
  e.havePrevious = 0;
}

// The stretch's later end: the less late of the newest two blocks' frames.
bool StretchEnd(const MovieRateEstimate& e, MovieRatePoint& end) {
  if (!e.started || !e.firstDone) return false;
  // The newest block may so far hold one late frame, so the block before it can stand in; a tie
  // takes the newer.
  end = e.havePrevious && e.previous.aheadUs < e.block.aheadUs ? e.previous : e.block;
  return end.us > e.first.us;
}

void StretchSpan(const MovieRateEstimate& e, uint64_t& numbers, int64_t& us) {
  MovieRatePoint end;
  if (StretchEnd(e, end)) {
    numbers = end.count - e.first.count;
    us = end.us - e.first.us;
  } else {
    numbers = 0;
    us = 0;
  }
}

// Whether d numbers in dt microseconds are a step of one clock the other did not share.
bool ClocksDisagree(uint32_t d, int64_t dt) {
  if (d > MovieMaxGapNumbers || dt < 0) return true;
  const int64_t numbersUs = NominalUs(d);
  const int64_t apart = dt > numbersUs ? dt - numbersUs : numbersUs - dt;
  // 60 numbers are 1000000 us; arriving 1300000 us apart they differ by 300000, over the 289000
  // allowed, and count as a jump.
  return apart > MovieRateJumpUs + std::max(dt, numbersUs) * 3 / 100;
}

void Offer(MovieRateEstimate& e, int64_t us) {
  const MovieRatePoint p = {e.count, us, us - NominalUs(e.count)};
  if (!e.firstDone) {
    if (us < e.firstBlockEndUs) {
      if (p.aheadUs < e.first.aheadUs) e.first = p;
      return;
    }
    e.firstDone = 1;
    // The frame that ends the first block already opens the next, so a stretch has both ends from
    // here on.
    e.block = p;
    e.blockEndUs = us + MovieRateBlockUs;
    return;
  }
  if (us >= e.blockEndUs) {
    e.previous = e.block;
    e.havePrevious = 1;
    e.block = p;
    e.blockEndUs = us + MovieRateBlockUs;
    return;
  }
  if (p.aheadUs < e.block.aheadUs) e.block = p;
}

}  // namespace

void StartMovieRate(MovieRateEstimate& e) { e = {}; }

void MovieRateFrame(MovieRateEstimate& e, uint32_t number, int64_t arrivalUs) {
  if (!e.started) {
    StartStretch(e, number, arrivalUs);
    return;
  }
  // Unsigned, so a wrap from 0xFFFFFFFF to 1 still gives 2.
  const uint32_t d = number - e.lastNumber;
  if (d == 0) return;
  if (ClocksDisagree(d, arrivalUs - e.lastUs)) {
    uint64_t numbers;
    int64_t us;
    // Taken before StartStretch clears the ends; a stretch still in its first block adds nothing.
    StretchSpan(e, numbers, us);
    e.closedNumbers += numbers;
    e.closedUs += us;
    StartStretch(e, number, arrivalUs);
    return;
  }
  e.count += d;
  e.lastNumber = number;
  e.lastUs = arrivalUs;
  Offer(e, arrivalUs);
}

int64_t MovieRateSpanUs(const MovieRateEstimate& e) {
  uint64_t numbers;
  int64_t us;
  StretchSpan(e, numbers, us);
  return e.closedUs + us;
}

uint64_t MovieRateNumbers(const MovieRateEstimate& e) {
  uint64_t numbers;
  int64_t us;
  StretchSpan(e, numbers, us);
  return e.closedNumbers + numbers;
}

MovieStreamRate NominalMovieRate(uint32_t step) {
  return {MovieRate(step == 0 ? 1 : step), 1};
}

MovieStreamRate MeasuredMovieRate(const MovieRateEstimate& e, uint32_t step) {
  const MovieStreamRate nominal = NominalMovieRate(step);
  const int64_t us = MovieRateSpanUs(e);
  if (us < MovieRateMinSpanUs || step == 0) return nominal;
  const double perSecond = double(MovieRateNumbers(e)) * 1e6 / double(us);
  const double offPpm = (perSecond / MovieNominalNumbersPerSecond - 1.0) * 1e6;
  // Lets 58.8 to 61.2 numbers a second through.
  if (!(std::fabs(offPpm) <= double(MovieRateBoundPpm))) return nominal;
  const uint32_t rate = uint32_t(std::llround(perSecond * MovieRateScale / step));
  if (rate == 0) return nominal;
  // 59.94 numbers a second at step 2 give 29970000 / 1000000, reduced to 2997 / 100.
  const uint32_t common = std::gcd(rate, MovieRateScale);
  return {rate / common, MovieRateScale / common};
}

uint32_t MovieMicroSecPerFrame(MovieStreamRate r) {
  if (r.rate == 0) return 0;
  // Doubling both sides and adding the rate rounds to nearest: 2997 / 100 gives 33367.
  const uint64_t period = (uint64_t(r.scale) * 2000000 + r.rate) / (2 * uint64_t(r.rate));
  return uint32_t(std::min<uint64_t>(period, 0xFFFFFFFFu));
}

bool MovieRateNoteDue(MovieRateEstimate& e) {
  const int64_t span = MovieRateSpanUs(e);
  if (span < MovieRateMinSpanUs) return false;
  // Noted at 2 s, the next is due at 3 s, then 4.5 s; from 20 s on the gap stays 10 s.
  if (e.notedSpanUs > 0 &&
      span - e.notedSpanUs < std::min(e.notedSpanUs / 2, MovieRateNoteEveryUs))
    return false;
  e.notedSpanUs = span;
  return true;
}
