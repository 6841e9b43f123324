// What became of the frames the link handed over, for the statistics panel: taken by a pass,
// replaced in the mailbox before any pass took them (never shown), and the time from a
// frame's arrival (its last USB byte) to the Present that showed it. Main thread only.
#pragma once
#include <cstdint>

struct PictureStats {
  uint32_t taken = 0;       // frames a pass took from the mailbox
  uint32_t neverShown = 0;  // frames replaced by a newer one before a pass took them

  // A pass took the mailbox's frame: the frames count (FrameView::frames) and arrival
  // (FrameView::arrivedUs) of the newest one. A frame already taken counts nothing.
  void Taken(uint32_t frames, int64_t arrivedUs);
  // The pass's Present returned at nowUs (the mailbox's clock). The delay of the frame taken
  // since the last Present, or -1 when none was.
  int64_t Presented(int64_t nowUs);

 private:
  uint32_t lastFrames_ = 0;     // the frames count at the last take
  bool waiting_ = false;        // a frame taken has not been presented yet
  int64_t waitingArrivedUs_ = 0;
};

// The mailbox's clock (std::chrono::steady_clock), in microseconds.
int64_t PictureClockUs();
