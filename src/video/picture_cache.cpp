#include "video/picture_cache.h"

#include <cstring>

bool PictureCache::NeedsConversion(const PictureInputs& in, bool captureNeeded) const {
  if (!valid_) return true;
  if (in.frameNumber != frameNumber_ || in.frameMode != frameMode_) return true;
  if ((in.gamma != nullptr) != gammaOn_) return true;
  // The settings window may rebuild the tables at any time; 768 bytes are cheap to compare.
  if (in.gamma && std::memcmp(in.gamma, &gamma_, sizeof gamma_) != 0) return true;
  return captureNeeded && !captureCurrent_;
}

void PictureCache::Converted(const PictureInputs& in, bool captured) {
  valid_ = true;
  captureCurrent_ = captured;
  frameNumber_ = in.frameNumber;
  frameMode_ = in.frameMode;
  gammaOn_ = in.gamma != nullptr;
  if (in.gamma) std::memcpy(&gamma_, in.gamma, sizeof gamma_);
}
