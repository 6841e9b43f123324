// F11 screenshots: the capture image written as a BMP file under .\Capture.
#pragma once
#include <cstdint>

#include "capture/capture_names.h"
#include "capture/capture_state.h"

void InitCaptureImage(uint8_t* image);   // the 54-byte BMP header of the capture image
// F11: asks for a screenshot of the next converted picture (state's pending request),
// named after the time read now (screenshotBase; MakeScreenshotName picks its file when it
// is written); false when the last one is not written yet.
bool TakeScreenshot(CaptureStateRecord& state, void (*readTime)(LocalTime&) = ReadLocalTime);
// Writes the image to path (the recorder thread); false when it was not written whole (no
// file is left then).
bool WriteScreenshot(const uint8_t* image, const char* path);

// Chooses the file of the pending screenshot: the first free of base + "_0.bmp" to
// base + "_63.bmp" (hexadecimal suffix); when all exist, "_63" is replaced.
void MakeScreenshotName(char (&path)[CapturePathBytes], const char* base,
                        CaptureFileTaken taken = CaptureFileExists);
