/*
 * Pixels, mode and number change under one lock, so a reader holding it sees a matching set. A
 * dropped link moves handOffs_ too, while frames_ counts only published frames.
 */
#include "link/frame_mailbox.h"

#include <algorithm>
#include <cstring>

void FrameMailbox::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  std::memset(pixels_, 0, sizeof pixels_);
  mode_.store(NoFrame);
  number_.store(0);
  handOffs_.store(0);
  arrivedUs_ = 0;
  frames_ = 0;
}

void FrameMailbox::Publish(const uint8_t* pixels, uint32_t bytes, uint32_t mode,
                           uint32_t number, int64_t arrivedUs) {
  std::lock_guard<std::mutex> hold(lock_);
  std::memcpy(pixels_, pixels, std::min(bytes, FrameBufferBytes));
  mode_.store(mode);
  number_.store(number);
  arrivedUs_ = arrivedUs;
  frames_++;
  // Load and store suffice: lock_ keeps other writers out.
  handOffs_.store(handOffs_.load() + 1);
}

void FrameMailbox::PublishNoFrame() {
  std::lock_guard<std::mutex> hold(lock_);
  mode_.store(NoFrame);
  handOffs_.store(handOffs_.load() + 1);
}
