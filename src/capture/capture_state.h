// The capture requests and the capture image: what F11 and F12 ask of the picture, and the
// BMP image of the newest picture that screenshots and movie frames are taken from. Main
// thread only.
#pragma once
#include <cstdint>

#include "common/psp_screen.h"

constexpr uint32_t CaptureHeaderBytes = 54;
constexpr uint32_t CapturePixelBytes = PspWidth * PspHeight * 3;     // 391,680
constexpr uint32_t CaptureImageBytes = CaptureHeaderBytes + CapturePixelBytes;

struct CaptureStateRecord {
  int32_t captureNeeded;      // the picture pass copies into CaptureImage
  int32_t screenshotPending;  // F11: written by the next picture pass
  int32_t aviRecording;
  int32_t wavRecording;
  uint8_t CaptureImage[CaptureImageBytes];
};

extern CaptureStateRecord CaptureState;

// No request, and the image's BMP header in place (InitCaptureImage).
void ResetCaptureState();

// Start-up and shutdown (platform): CaptureStart resets the record; CaptureStop closes a
// movie that still records and waits until every movie file is complete.
void CaptureStart();
void CaptureStop();
