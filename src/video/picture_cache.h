// Which passes must convert: the texture is rewritten only when doing so would change it,
// and the capture copy is taken only when it is needed and older than the texture.
#pragma once
#include <cstdint>

#include "video/gamma.h"

struct PictureInputs {
  uint32_t frameNumber;  // of the frame in FrameBuffer (read under frameLock)
  uint32_t frameMode;    // its mode word, or NoFrame while the link is down
  const GammaTableSet* gamma;  // null when gamma is off
  uint32_t handOffs;     // the mailbox's publications, read under its lock
};

class PictureCache {
 public:
  // True when a conversion from these inputs could give a texture other than the one held,
  // or when a capture copy is needed and the one held is not of the current texture.
  bool NeedsConversion(const PictureInputs& in, bool captureNeeded) const;
  // After a conversion from these inputs, with (or without) the capture copy.
  void Converted(const PictureInputs& in, bool captured);
  // The texture may hold anything (start, a new texture, transfer switched back on).
  void Forget() { valid_ = false; captureCurrent_ = false; }

 private:
  bool valid_ = false;           // the texture holds the conversion of the inputs below
  bool captureCurrent_ = false;  // CaptureImage holds a copy of that texture
  uint32_t frameNumber_ = 0;
  uint32_t frameMode_ = 0;
  uint32_t handOffs_ = 0;
  bool gammaOn_ = false;
  GammaTableSet gamma_ = {};     // the tables used, compared only while gamma is on
};
