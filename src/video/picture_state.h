// What the video keeps of the picture between passes: the frame shown, the run's rotation,
// the status switch and the frame-rate samples. Main thread only.
#pragma once
#include <cstdint>

struct PictureStateRecord {
  int32_t gammaActive;       // the gamma tables are applied (BuildGammaTables)
  uint32_t shownFrameNumber;  // the frame number of the newest frame shown
  int32_t rotation;          // startRotate, fixed for the run
  int32_t statusOn;          // F1: the frame rate and the format line
  int32_t fpsIndex;
  int64_t fpsSamples[32];
};

extern PictureStateRecord PictureState;

void ResetPictureState(int32_t rotation);
