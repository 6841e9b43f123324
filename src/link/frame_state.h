// The frame hand-off from the link thread to the main thread, and the link's state words.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/psp_screen.h"

constexpr uint32_t FrameBufferBytes = PspWidth * PspHeight * 4;      // 522,240
constexpr uint32_t NoFrame = 0xFFFFFFFFu;

struct FrameStateRecord {
  uint8_t FrameBuffer[FrameBufferBytes];  // guarded by frameLock
  std::mutex frameLock;                   // held by the link thread for its copy, by UpdatePicture for the conversion
  std::atomic<uint32_t> frameMode;        // both threads
  std::atomic<uint32_t> frameNumber;      // written by the link thread, read by the main thread
  std::atomic<int32_t> dispOn;            // both threads: the link thread at a hello, F3
  // Guarded by frameLock: frames handed over since LinkStart. A frame that repeats the
  // previous frame number still carries new pixels, and the conversion must see it.
  uint32_t handOffs;
  // Guarded by frameLock, written by the link thread: when the frame in FrameBuffer had
  // arrived whole (microseconds of std::chrono::steady_clock), from which a movie measures
  // the PSP's frame rate.
  int64_t handOffUs;
};

extern FrameStateRecord FrameState;

// Link stop handshake.
enum : int32_t { LinkNotStarted = -1, LinkRunning = 0, LinkStopRequested = 1, LinkStopped = 2 };
extern std::atomic<int32_t> linkState;
extern std::atomic<int32_t> linkUp;  // 1 from a good hello probe until the link drops

// Empties the hand-off: no frame yet, transfer off. Called by LinkStart before the link
// thread exists.
void ResetFrameState();
