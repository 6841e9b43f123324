#include "capture/movie_timeline.h"

uint32_t MovieStep(int32_t aviFps) {
  if (aviFps < 0 || aviFps > 5) return 2;
  return uint32_t(aviFps) + 1;
}

uint32_t CompressOptionFlags(int32_t lKey, int32_t lDataRate) {
  return (lDataRate > 0 ? CompressDataRate : 0) | (lKey > 0 ? CompressKeyFrames : 0);
}

void StartMovieTimeline(MovieTimeline& t, int32_t aviFps, uint64_t partLimitBytes) {
  t = {};
  t.step = MovieStep(aviFps);
  t.partBytes = MovieFixedBytes;
  t.partLimitBytes = partLimitBytes;
}

MovieFrameSlot NextMovieFrame(MovieTimeline& t, uint32_t number) {
  if (t.written && number - t.lastFrameNumber < t.step) return {false, false, 0};

  if (!t.written) {
    // The movie begins with its first stored frame.
    t.startFrameNumber = number;
  } else if (number - t.lastFrameNumber > MovieMaxGapNumbers) {
    // A restarted count lands on the position after the last one.
    t.startFrameNumber = number - (t.lastSlot + 1) * t.step;
  }
  const uint32_t slot = (number - t.startFrameNumber) / t.step;
  t.written = 1;
  t.lastFrameNumber = number;
  t.lastSlot = slot;

  MovieFrameSlot out = {true, false, slot - t.partFirstSlot};
  const uint64_t gap = out.position - t.partSlots;
  const uint64_t after = t.partBytes + (gap + 1) * MoviePositionBytes + MovieMaxFrameBytes;
  if (after > t.partLimitBytes && t.partSlots > 0) {
    // The next file begins with this frame (see the header on leading empty positions).
    t.partFirstSlot = slot;
    t.partSlots = 0;
    t.partBytes = MovieFixedBytes;
    out.newPart = true;
    out.position = slot - t.partFirstSlot;
  }
  t.pendingLocal = out.position;
  return out;
}

void MovieFrameWritten(MovieTimeline& t, uint32_t bytes) {
  const uint64_t gap = t.pendingLocal - t.partSlots;
  t.partBytes += (gap + 1) * MoviePositionBytes + bytes + (bytes & 1);
  t.partSlots = t.pendingLocal + 1;
}
