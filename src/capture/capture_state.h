// The capture requests: what F11 and F12 ask of the picture, and how the running recording
// fares. The recorder's (recorder.h), written on the main thread only (the recorder
// threads work on copies handed to them).
#pragma once
#include <cstdint>

#include "capture/capture_names.h"
#include "common/picture_sink.h"

// A screenshot file: the 54-byte BMP header, then the capture image's pixels.
constexpr uint32_t CaptureHeaderBytes = 54;
constexpr uint32_t CaptureImageBytes = CaptureHeaderBytes + CapturePixelBytes;

struct CaptureStateRecord {
  int32_t screenshotPending;  // F11: handed to the recorder with the next picture
  int32_t screenshotWriting;  // handed over, not yet written: F11 waits for it
  int32_t aviRecording;
  int32_t wavRecording;
  uint32_t droppedFrames;     // of the running movie: due frames the recorder had no room for
  // F11: the pending screenshot's time base, fixed at request (its suffix is chosen where
  // the file is written, off the main thread).
  char screenshotBase[CapturePathBytes];
};
