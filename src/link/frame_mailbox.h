// The newest frame, from the link thread to the main loop: the one object the two share for
// frames. The link thread alone writes it (Publish, PublishNoFrame); the main thread reads
// it, the pixels only under its lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/frame_view.h"

class FrameMailbox {
 public:
  // Before the link thread runs: no frame, zero pixels.
  void Reset();

  // Link thread: the first `bytes` bytes of pixels (cut to FrameBufferBytes) become the
  // newest frame's; the pixels beyond keep those of the frames before.
  void Publish(const uint8_t* pixels, uint32_t bytes, uint32_t mode, uint32_t number,
               int64_t arrivedUs = 0);
  // Link thread, when the link drops: nothing to show until the next frame (the mode word
  // NoFrame; the number and the pixels stay).
  void PublishNoFrame();

  // Any thread, without the lock: the newest frame's number and mode word, and the count of
  // publications, each read on its own.
  uint32_t Number() const { return number_.load(); }
  uint32_t Mode() const { return mode_.load(); }
  uint32_t HandOffs() const { return handOffs_.load(); }

  // Main thread: read(view) with the lock held, so the frame cannot change meanwhile; the
  // link thread's next publication waits until it returns. Returns what read returns.
  template <class Read>
  auto WithFrame(Read&& read) const {
    std::lock_guard<std::mutex> hold(lock_);
    const FrameView view = {pixels_, mode_.load(), number_.load(), handOffs_.load(), frames_,
                            arrivedUs_};
    return read(view);
  }

 private:
  mutable std::mutex lock_;  // held by the link thread for a publication, by the reader
  // Written by the link thread under lock_ only.
  alignas(64) uint8_t pixels_[FrameBufferBytes] = {};
  // Written by the link thread under lock_ only; atomic so that the main thread may read
  // each on its own without the lock (the new-frame test, the status line).
  std::atomic<uint32_t> mode_{NoFrame};
  std::atomic<uint32_t> number_{0};
  std::atomic<uint32_t> handOffs_{0};
  int64_t arrivedUs_ = 0;  // written by the link thread under lock_ only
  uint32_t frames_ = 0;    // written by the link thread under lock_ only
};

