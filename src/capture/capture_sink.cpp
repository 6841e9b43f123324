/*
 * Offers each picture to the screenshot and the movie independently, so one picture can serve
 * both.
 */
#include "capture/capture_sink.h"

bool CaptureSink::WantsPicture(uint32_t frameNumber) const {
  return state_.screenshotPending ||
         (state_.aviRecording && moviePicker_.Wants(frameNumber));
}

uint8_t* CaptureSink::PictureRoom(uint32_t frameNumber) {
  const bool movieKeeps = state_.aviRecording && moviePicker_.Wants(frameNumber);
  // A picture wanted only for a screenshot gets no queue room.
  return movieKeeps && ops_.movieFrameRoom ? ops_.movieFrameRoom(ops_.context) : nullptr;
}

void CaptureSink::TakePicture(const CapturedPicture& picture) {
  if (state_.screenshotPending && ops_.handOverScreenshot(ops_.context, picture.pixels))
    state_.screenshotPending = 0;
  if (state_.aviRecording && moviePicker_.Wants(picture.frameNumber)) {
    // Noted before the hand-over, so a dropped frame still counts for the step.
    moviePicker_.Picked(picture.frameNumber);
    ops_.writeMovieFrame(ops_.context, picture);
  }
}
