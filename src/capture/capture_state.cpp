#include "capture/capture_state.h"

#include <cstring>

#include "capture/screenshot.h"

CaptureStateRecord CaptureState;

void ResetCaptureState() {
  CaptureState.captureNeeded = 0;
  CaptureState.screenshotPending = 0;
  CaptureState.screenshotWriting = 0;
  CaptureState.aviRecording = 0;
  CaptureState.wavRecording = 0;
  CaptureState.droppedFrames = 0;
  std::memset(CaptureState.CaptureImage, 0, sizeof CaptureState.CaptureImage);
  InitCaptureImage(CaptureState.CaptureImage);
}
