/*
 * Passes frames between two threads by rotating three buffers through the roles of fill, ready and
 * taken. Each publishing path completes the fill buffer, then calls Swap, which exchanges it with
 * the ready one under the lock; Take exchanges ready with taken. The three pointers therefore name
 * different buffers at every moment, and pixel copying stays outside the lock.
 */
#include "link/frame_mailbox.h"

#include <algorithm>
#include <chrono>
#include <cstring>

void FrameMailbox::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  for (Slot& s : slots_) std::memset(s.data, 0, sizeof s.data);
  fill_ = slots_[0].data;
  ready_ = slots_[1].data;
  taken_ = slots_[2].data;
  readyNew_ = false;
  newest_ = nullptr;
  phase_ = nullptr;
  phaseMode_ = phaseNumber_ = phasePixels_ = phaseBytes_ = 0;
  mode_.store(NoFrame);
  number_.store(0);
  handOffs_.store(0);
  arrivedUs_ = 0;
  frames_ = 0;
  longestWaitNs_.store(0);
}

// The pixels of the fill buffer past the frame's own that a conversion reads are those of
// the newest frame (both buffers are only read meanwhile: the main thread may be converting
// from the newest one).
void FrameMailbox::KeepPixelsBefore(uint32_t mode, uint32_t pixelBytes) {
  const uint32_t read = FramePixelBytesRead(mode);
  // With 1000 bytes given and 1500 read, bytes 1000 to 1499 are copied. The newest frame is in the
  // ready or taken buffer, so the copy cannot overlap the fill buffer.
  if (pixelBytes >= read || !newest_) return;
  std::memcpy(fill_ + FrameHeaderBytes + pixelBytes, newest_ + FrameHeaderBytes + pixelBytes,
              read - pixelBytes);
}

void FrameMailbox::Swap(uint32_t mode, uint32_t number, int64_t arrivedUs) {
  // Trying first keeps the clock reads out of the uncontended case.
  std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
  if (!hold.owns_lock()) {
    const auto asked = std::chrono::steady_clock::now();
    hold.lock();
    const int64_t waited = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - asked)
                               .count();
    if (waited > longestWaitNs_.load()) longestWaitNs_.store(waited);
  }
  uint8_t* const published = fill_;
  fill_ = ready_;  // a frame not yet taken is replaced: its buffer is filled next
  ready_ = published;
  readyNew_ = true;
  newest_ = published;
  mode_.store(mode);
  number_.store(number);
  arrivedUs_ = arrivedUs;
  frames_++;
  handOffs_.store(handOffs_.load() + 1);
}

void FrameMailbox::PublishFilled(uint32_t mode, uint32_t number, uint32_t pixelBytes,
                                 int64_t arrivedUs) {
  pixelBytes = std::min(pixelBytes, FrameBufferBytes);
  // Must precede Swap, which makes newest_ point at this very buffer.
  KeepPixelsBefore(mode, pixelBytes);
  phase_ = fill_;
  phaseMode_ = mode;
  phaseNumber_ = number;
  phasePixels_ = pixelBytes;
  // Includes the pixels kept from the frame before, so a republication carries them too.
  phaseBytes_ = FrameHeaderBytes + std::max(pixelBytes, FramePixelBytesRead(mode));
  Swap(mode, number, arrivedUs);
}

void FrameMailbox::Publish(const uint8_t* pixels, uint32_t bytes, uint32_t mode,
                           uint32_t number, int64_t arrivedUs) {
  bytes = std::min(bytes, FrameBufferBytes);
  std::memcpy(fill_ + FrameHeaderBytes, pixels, bytes);
  KeepPixelsBefore(mode, bytes);
  if (phase_ == fill_) phase_ = nullptr;  // its bytes are gone
  Swap(mode, number, arrivedUs);
}

bool FrameMailbox::Republish(int64_t arrivedUs) {
  if (!phase_) return false;
  // The buffers are the same when a later publication replaced this phase before it was taken; the
  // bytes are then already in place.
  if (phase_ != fill_) std::memcpy(fill_, phase_, phaseBytes_);
  phase_ = fill_;
  Swap(phaseMode_, phaseNumber_, arrivedUs);
  return true;
}

void FrameMailbox::PublishNoFrame() {
  std::lock_guard<std::mutex> hold(lock_);
  mode_.store(NoFrame);
  // Counted so that a reader comparing counts notices the drop; frames_ stays unchanged.
  handOffs_.store(handOffs_.load() + 1);
}

FrameView FrameMailbox::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  // Without a newer frame the same buffer is returned again, with the current mode word.
  if (readyNew_) {
    std::swap(taken_, ready_);
    readyNew_ = false;
  }
  return {taken_ + FrameHeaderBytes, mode_.load(), number_.load(), handOffs_.load(), frames_,
          arrivedUs_};
}
