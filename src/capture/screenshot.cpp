#include "capture/screenshot.h"

#include <cstdio>
#include <cstring>

#include "capture/capture_state.h"

namespace {

void Put16(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; i++) at[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void InitCaptureImage(uint8_t* image) {
  std::memset(image, 0, CaptureHeaderBytes);
  // BITMAPFILEHEADER
  image[0] = 'B';
  image[1] = 'M';
  Put32(image + 2, CaptureImageBytes);
  Put32(image + 10, CaptureHeaderBytes);
  // BITMAPINFOHEADER: 480 x 272, rows bottom-up, 24-bit BI_RGB
  Put32(image + 14, 40);
  Put32(image + 18, PspWidth);
  Put32(image + 22, PspHeight);
  Put16(image + 26, 1);
  Put16(image + 28, 24);
  Put32(image + 34, CapturePixelBytes);
}

void MakeScreenshotName(char (&path)[CapturePathBytes], const char* base,
                        CaptureFileTaken taken) {
  for (int n = 0; n < ScreenshotNameCount; n++) {
    std::snprintf(path, sizeof path, "%s_%x.bmp", base, unsigned(n));
    if (!taken(path)) return;
  }
}

bool TakeScreenshot(CaptureStateRecord& state, void (*readTime)(LocalTime&)) {
  // The pending picture is not written yet.
  if (state.screenshotPending || state.screenshotWriting) return false;
  LocalTime now;
  readTime(now);
  FormatCaptureBase(state.screenshotBase, now);
  state.screenshotPending = 1;
  return true;
}
