// What the captures keep of each pass's picture: a pending screenshot, once, and the frames
// the running movie keeps, by their numbers. The video hands the picture over through this
// sink and knows nothing else of the captures. Main thread.
#pragma once
#include <cstdint>

#include "capture/capture_state.h"
#include "common/picture_sink.h"

// The hand-over to the recorder thread (the platform's; tests give their own), each called
// with the context.
struct CaptureRecorderOps {
  void* context;
  // The pending screenshot's pixels; false when the recorder cannot take one now (the last
  // one is still being written), and it is offered again in the next pass.
  bool (*handOverScreenshot)(void* context, const uint8_t* pixels);
  // A frame the movie keeps: queued for the recorder, or counted as dropped when the queue
  // is full (its position stays empty).
  void (*writeMovieFrame)(void* context, const CapturedPicture& picture);
  // The queue's room for the next movie frame, or nullptr when it is full (or absent): the
  // frame is converted straight into it, and writeMovieFrame queues it as it is.
  uint8_t* (*movieFrameRoom)(void* context);
};

// Which frame numbers a movie keeps: the first one offered, then each one at least `step`
// numbers after the last one kept (the PSP numbers its display's refreshes, so a step of 2
// keeps 30 frames a second of a 60 a second stream). The count may wrap.
class MovieFramePicker {
 public:
  void Start(uint32_t step) {
    step_ = step ? step : 1;
    picked_ = false;
  }
  bool Wants(uint32_t number) const { return !picked_ || number - lastNumber_ >= step_; }
  void Picked(uint32_t number) {
    picked_ = true;
    lastNumber_ = number;
  }

 private:
  uint32_t step_ = 1;
  bool picked_ = false;     // a frame of this movie was kept (handed over or dropped)
  uint32_t lastNumber_ = 0;
};

// Reads and clears state.screenshotPending, reads state.aviRecording.
class CaptureSink final : public PictureSink {
 public:
  CaptureSink(CaptureStateRecord& state, const CaptureRecorderOps& ops)
      : state_(state), ops_(ops) {}
  // A movie has started recording: its frames are picked from the next one offered.
  void MovieStarted(uint32_t step) { moviePicker_.Start(step); }

  bool WantsPicture(uint32_t frameNumber) const override;
  uint8_t* PictureRoom(uint32_t frameNumber) override;
  void TakePicture(const CapturedPicture& picture) override;

 private:
  CaptureStateRecord& state_;  // the recorder's
  CaptureRecorderOps ops_;
  MovieFramePicker moviePicker_;
};
