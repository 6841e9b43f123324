// A received frame as its reader took it from the link's mailbox: what the link hands to the
// main loop and the main loop hands to the video.
#pragma once
#include <cstdint>

#include "common/psp_screen.h"

constexpr uint32_t FrameBufferBytes = PspWidth * PspHeight * 4;  // 522,240
constexpr uint32_t NoFrame = 0xFFFFFFFFu;  // the mode word while there is no frame to show

// The pixel bytes that a conversion of a frame of this mode word reads: 272 rows of 480
// 16-bit pixels for the formats 0-2 (bits 4-7), of 32-bit pixels for 3, none for the rest
// (the picture is cleared).
constexpr uint32_t FramePixelBytesRead(uint32_t mode) {
  const uint32_t format = (mode >> 4) & 0xF;
  return format < 3 ? FrameBufferBytes / 2 : format == 3 ? FrameBufferBytes : 0;
}

struct FrameView {
  const uint8_t* pixels;  // FrameBufferBytes, in the format of mode
  uint32_t mode;          // the frame's mode word, NoFrame after the link dropped
  uint32_t number;        // its frame number
  uint32_t handOffs;      // publications since Reset (a repeated number still brings pixels)
  uint32_t frames;        // of them, frames (the no-frame ones of link drops left out)
  int64_t arrivedUs;      // when the frame had arrived whole (std::chrono::steady_clock, µs),
                          // from which a movie measures the PSP's frame rate
};
