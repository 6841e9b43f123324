#include "capture/capture_sink.h"

#include "capture/capture_state.h"

bool CaptureSink::WantsPicture(uint32_t frameNumber) const {
  return CaptureState.screenshotPending ||
         (CaptureState.aviRecording && moviePicker_.Wants(frameNumber));
}

void CaptureSink::TakePicture(const CapturedPicture& picture) {
  if (CaptureState.screenshotPending && ops_.handOverScreenshot(ops_.context, picture.pixels))
    CaptureState.screenshotPending = 0;
  if (CaptureState.aviRecording && moviePicker_.Wants(picture.frameNumber)) {
    moviePicker_.Picked(picture.frameNumber);
    ops_.writeMovieFrame(ops_.context, picture);
  }
}
