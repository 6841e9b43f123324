// The newest frame, from the link thread to the main loop: the one object the two share for
// frames. It holds three buffers of a whole data phase each: the link thread reads the next
// data phase into one (its fill buffer), the main thread converts from another (the one it
// took last), and the third holds the newest frame not yet taken. A publication and a take
// swap pointers under the lock and copy nothing, so neither thread ever waits for the
// other's work: a publication never waits for a conversion in progress, and a conversion
// never sees a buffer being filled. A frame not yet taken is replaced by a newer one.
//
// The link thread alone writes (FillBuffer, PublishFilled, Publish, Republish,
// PublishNoFrame); the main thread alone takes (Take). Buffer bytes are written only in the
// link thread's fill buffer, which is never the buffer taken nor the newest.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/frame_view.h"
#include "link/link_packets.h"

// A buffer holds a whole data phase: the FrameHeader, then the pixels.
constexpr uint32_t FrameSlotBytes = 1u << 20;  // 1 MiB, the largest data phase taken in
static_assert(FrameSlotBytes >= FrameHeaderBytes + FrameBufferBytes);

class FrameMailbox {
 public:
  // Before the link thread runs: no frame, zero pixels. No thread may use the mailbox then.
  void Reset();

  // Link thread: the buffer for the next data phase (FrameSlotBytes); it stays the link
  // thread's until it is published.
  uint8_t* FillBuffer() { return fill_; }
  // Link thread: the data phase in the fill buffer becomes the newest frame, with this mode
  // word and number and its first `pixelBytes` pixel bytes (cut to FrameBufferBytes) after
  // the FrameHeader; the pixels beyond them that a conversion of `mode` reads keep those of
  // the frame before.
  void PublishFilled(uint32_t mode, uint32_t number, uint32_t pixelBytes, int64_t arrivedUs = 0);
  // The same from pixels elsewhere, copied into the fill buffer first (a harness's frames;
  // not a data phase that Republish repeats).
  void Publish(const uint8_t* pixels, uint32_t bytes, uint32_t mode, uint32_t number,
               int64_t arrivedUs = 0);
  // Link thread, for an empty data phase: the last data phase published, again, as a new
  // publication of its header and pixels. False (nothing published) when none was since
  // Reset.
  bool Republish(int64_t arrivedUs);
  // Link thread, when the link drops: nothing to show until the next frame (the mode word
  // NoFrame; the number and the pixels stay).
  void PublishNoFrame();

  // Main thread: the newest frame. Its pixels stay as they are until the next Take (the
  // buffer is the main thread's meanwhile); the rest is a copy.
  FrameView Take();

  // Any thread, without the lock: the newest frame's number and mode word, and the count of
  // publications, each read on its own.
  uint32_t Number() const { return number_.load(); }
  uint32_t Mode() const { return mode_.load(); }
  uint32_t HandOffs() const { return handOffs_.load(); }
  // The longest time a publication waited for the lock since Reset, in nanoseconds (the
  // link thread writes it; a benchmark reads it). Timed only when the lock was taken.
  int64_t LongestPublishWaitNs() const { return longestWaitNs_.load(); }

 private:
  struct Slot {
    alignas(64) uint8_t data[FrameSlotBytes];
  };
  void KeepPixelsBefore(uint32_t mode, uint32_t pixelBytes);
  void Swap(uint32_t mode, uint32_t number, int64_t arrivedUs);

  Slot slots_[3];
  // Link thread only: the buffer it fills; the newest buffer it published (whose pixels a
  // shorter frame keeps); the last data phase published, with its fields and the bytes of
  // it that hold the frame (what a republication copies).
  uint8_t* fill_ = slots_[0].data;
  const uint8_t* newest_ = nullptr;
  const uint8_t* phase_ = nullptr;
  uint32_t phaseMode_ = 0, phaseNumber_ = 0, phasePixels_ = 0, phaseBytes_ = 0;

  mutable std::mutex lock_;  // held only to swap pointers and store the fields below
  // Guarded by lock_: the buffer of the newest frame not yet taken (nullptr: none), and the
  // main thread's buffer (the one it took last; written by Take only).
  uint8_t* ready_ = slots_[1].data;
  bool readyNew_ = false;
  uint8_t* taken_ = slots_[2].data;
  // Written under lock_ by the link thread; atomic so that the main thread may read each on
  // its own without the lock (the new-frame test, the status line).
  std::atomic<uint32_t> mode_{NoFrame};
  std::atomic<uint32_t> number_{0};
  std::atomic<uint32_t> handOffs_{0};
  int64_t arrivedUs_ = 0;  // guarded by lock_
  uint32_t frames_ = 0;    // guarded by lock_
  std::atomic<int64_t> longestWaitNs_{0};
};
