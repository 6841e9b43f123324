// The picture of a converted frame, from the video to the side that keeps pictures (the
// screenshots and the movie). The program connects the two at start-up, so that neither
// includes the other.
#pragma once
#include <cstdint>

#include "common/psp_screen.h"

// The capture image's pixels: 272 rows of 480 pixels of three bytes (blue, green, red),
// bottom row first, as a 24-bit BMP file stores them; the unrotated picture after gamma.
constexpr uint32_t CapturePixelBytes = PspWidth * PspHeight * 3;  // 391,680

struct CapturedPicture {
  const uint8_t* pixels;  // CapturePixelBytes, valid only during TakePicture (the sink's own
                          // room when PictureRoom gave one)
  uint32_t frameNumber;   // of the frame it was converted from
  int64_t arrivedUs;      // when that frame had reached the PC (steady clock, µs)
};

class PictureSink {
 public:
  // Asked with the frame of the pass before it is converted: whether the capture copy of
  // that frame is wanted this pass (only then is it made).
  virtual bool WantsPicture(uint32_t frameNumber) const = 0;
  // Asked in a pass whose copy is wanted, before it is made: room of the sink's own to make
  // it in (CapturePixelBytes; a movie frame's queue block, so that it needs no copy of its
  // own), or nullptr for the video's buffer. The room is the sink's again at TakePicture.
  virtual uint8_t* PictureRoom(uint32_t frameNumber) = 0;
  // The capture copy, in each pass whose WantsPicture said yes. The sink decides what to keep
  // and copies what it keeps from the video's buffer.
  virtual void TakePicture(const CapturedPicture& picture) = 0;

 protected:
  ~PictureSink() = default;
};
