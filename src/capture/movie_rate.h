// The rate of a movie, measured while it records: how fast the PSP's frame numbers advance
// against the PC's clock. A PSP numbers its display's refreshes, and its display refreshes
// 60000/1001 (about 59.94) times a second, not 60: a movie whose header said 60 / step
// frames a second would run 0.1 % fast against real time and against the sound recorded
// beside it. So the rate written into a finished movie is the measured one.
//
// Frames reach the PC late by a varying amount (the USB transfer, the link thread's turn),
// never early. The measurement therefore takes, in the first half second of the movie and
// in the newest half seconds, the frame that arrived least late (its arrival time least
// ahead of its number at the nominal rate) and measures between those two: one late frame
// at either end moves nothing. Only frame numbers and arrival times count, so frames
// missed, a pause of the PSP's transfer or the picture held up change nothing. A jump in
// the numbers that the clock does not share (the PSP counting again on a new link, the PC
// asleep) ends a stretch of measurement; the stretches before it still count.
#pragma once
#include <cstdint>

// A stream's rate as the AVI headers keep it: frames per second = rate / scale.
struct MovieStreamRate {
  uint32_t rate;
  uint32_t scale;
  bool operator==(const MovieStreamRate&) const = default;
};

constexpr uint32_t MovieNominalNumbersPerSecond = 60;
// Below this much measured time the nominal rate is kept: the arrival of the frames at
// either end varies by milliseconds, which over a shorter time is as much as the 0.1 % to
// be mended (and a shorter movie drifts by under 2 ms either way).
constexpr int64_t MovieRateMinSpanUs = 2000000;
// A measured rate further than this from the nominal one (in millionths) is not a PSP
// display's (those lie within 0.1 %) but numbers that do not count refreshes, or a clock
// that jumped: the nominal rate is kept.
constexpr int64_t MovieRateBoundPpm = 20000;
// The written rate's scale: a millionth of a frame a second, so that rounding costs under
// a millionth of a frame per frame (an hour drifts by a fraction of a frame). Video for
// Windows turns positions into milliseconds with scale * 1000 in 32 bits, which this fits.
constexpr uint32_t MovieRateScale = 1000000;
// The blocks whose least-late frame gives the measurement's ends.
constexpr int64_t MovieRateBlockUs = 500000;
// Between two frames, a difference of the numbers' time and the clock's of more than
// this (plus 3 % of the interval) is a jump that one of the clocks did not share.
constexpr int64_t MovieRateJumpUs = 250000;

struct MovieRatePoint {
  uint64_t count;   // numbers since the stretch's first frame
  int64_t us;       // arrival time
  int64_t aheadUs;  // us minus the count's time at the nominal rate: smaller is less late
};

struct MovieRateEstimate {
  // The stretches ended before the current one: numbers and time between their ends.
  uint64_t closedNumbers;
  int64_t closedUs;
  // The current stretch.
  int32_t started;
  uint32_t lastNumber;  // the newest frame's number and arrival
  int64_t lastUs;
  uint64_t count;       // numbers since the stretch's first frame (past 32-bit wraps)
  int64_t firstBlockEndUs;
  MovieRatePoint first;  // the least late of the first block
  int32_t firstDone;     // the first block has ended
  int64_t blockEndUs;
  MovieRatePoint block;     // the least late of the newest block so far ...
  MovieRatePoint previous;  // ... and of the one before it
  int32_t havePrevious;
  // The measured time when the movie's note last took the rate (MovieRateNoteDue).
  int64_t notedSpanUs;
};

void StartMovieRate(MovieRateEstimate& e);
// A frame handed to the movie: its number and when it reached the PC (microseconds of a
// steady clock). The same number again is ignored.
void MovieRateFrame(MovieRateEstimate& e, uint32_t number, int64_t arrivalUs);

// The measured time and numbers so far (0 before the first block has ended).
int64_t MovieRateSpanUs(const MovieRateEstimate& e);
uint64_t MovieRateNumbers(const MovieRateEstimate& e);

// 60 / step frames a second.
MovieStreamRate NominalMovieRate(uint32_t step);
// The rate to write for a movie storing one frame per step numbers: the measured one,
// reduced to lowest terms, or the nominal one while the measurement is under
// MovieRateMinSpanUs or beyond MovieRateBoundPpm of it.
MovieStreamRate MeasuredMovieRate(const MovieRateEstimate& e, uint32_t step);

// The main header's frame period for a rate, in microseconds, rounded.
uint32_t MovieMicroSecPerFrame(MovieStreamRate r);

// Whether the note beside the movie should take the newest rate now, so that a movie
// repaired after a crash gets the rate known shortly before: once the measured time first
// reaches MovieRateMinSpanUs, then whenever it has grown by half since the last time or by
// MovieRateNoteEveryUs. True marks it as taken.
constexpr int64_t MovieRateNoteEveryUs = 10000000;
bool MovieRateNoteDue(MovieRateEstimate& e);
