// The capture requests and the capture image: what F11 and F12 ask of the picture, and the
// BMP image of the newest picture that screenshots and movie frames are taken from. Main
// thread only (the recorder thread works on copies handed to it).
#pragma once
#include <cstdint>

#include "common/psp_screen.h"

constexpr uint32_t CaptureHeaderBytes = 54;
constexpr uint32_t CapturePixelBytes = PspWidth * PspHeight * 3;     // 391,680
constexpr uint32_t CaptureImageBytes = CaptureHeaderBytes + CapturePixelBytes;

struct CaptureStateRecord {
  int32_t captureNeeded;      // the picture pass copies into CaptureImage
  int32_t screenshotPending;  // F11: handed to the recorder by the next picture pass
  int32_t screenshotWriting;  // handed over, not yet written: F11 waits for it
  int32_t aviRecording;
  int32_t wavRecording;
  uint32_t droppedFrames;     // of the running movie: due frames the recorder had no room for
  uint8_t CaptureImage[CaptureImageBytes];
};

extern CaptureStateRecord CaptureState;

// No request, and the image's BMP header in place (InitCaptureImage).
void ResetCaptureState();

// Start-up and shutdown (platform): CaptureStart resets the record and starts the recorder
// threads; CaptureStop ends the recordings, lets the recorders write everything handed to
// them, and waits until every file is complete.
void CaptureStart();
void CaptureStop();
