#include "video/picture_stats.h"

#include <chrono>

void PictureStats::Taken(uint32_t frames, int64_t arrivedUs) {
  const uint32_t added = frames - lastFrames_;
  if (added == 0) return;
  lastFrames_ = frames;
  taken++;
  neverShown += added - 1;
  waiting_ = true;
  waitingArrivedUs_ = arrivedUs;
}

int64_t PictureStats::Presented(int64_t nowUs) {
  if (!waiting_) return -1;
  waiting_ = false;
  const int64_t delay = nowUs - waitingArrivedUs_;
  return delay >= 0 ? delay : 0;
}

int64_t PictureClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
