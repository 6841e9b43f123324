#include "link/frame_state.h"

#include <cstring>

FrameStateRecord FrameState;
std::atomic<int32_t> linkState{LinkNotStarted};
std::atomic<int32_t> linkUp{0};

void ResetFrameState(int32_t rotation) {
  FrameStateRecord& f = FrameState;
  // Field by field: the lock and the atomic words are not plain bytes.
  std::memset(f.FrameBuffer, 0, sizeof f.FrameBuffer);
  f.frameMode.store(NoFrame);
  f.gammaActive = 0;
  f.frameNumber.store(0);
  f.shownFrameNumber = 0;
  f.dispOn.store(0);
  f.rotation = rotation;
  f.statusOn = 0;
  f.fpsIndex = 0;
  std::memset(f.fpsSamples, 0, sizeof f.fpsSamples);
  f.padButtons = 0;
  f.padAnalogX = 128;
  f.padAnalogY = 128;
  f.captureNeeded = 0;
  f.screenshotPending = 0;
  f.aviRecording = 0;
  f.wavRecording = 0;
  std::memset(f.CaptureImage, 0, sizeof f.CaptureImage);
}
