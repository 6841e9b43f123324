#include "video/status_text.h"

#include <cstring>

#include "video/debug_font.h"
#include "video/frame_format.h"

int32_t PictureWidthOf(int32_t rotation) { return (rotation & 1) ? 272 : 480; }

const char* DisplayFormatName(uint32_t frameMode) {
  static const char* const names[4] = {"ARGB0565", "ARGB1555", "ARGB4444", "ARGB8888"};
  const uint32_t format = DisplayFormatOf(frameMode);
  return format < 4 ? names[format] : "UNKNOWN";
}

void RecordFrameSample(int32_t& index, int64_t (&samples)[FrameRateSamples], int64_t now) {
  index = (index + 1) & (FrameRateSamples - 1);
  samples[index] = now;
}

double FrameRate(const int64_t (&samples)[FrameRateSamples], int32_t index, int64_t frequency) {
  const int32_t newest = index & (FrameRateSamples - 1);
  const int64_t oldest = samples[(newest + 1) & (FrameRateSamples - 1)];
  if (oldest == 0) return 0.0;
  const int64_t span = samples[newest] - oldest;
  if (span <= 0 || frequency <= 0) return 0.0;
  return double(FrameRateSamples - 1) / (double(span) / double(frequency));
}

void PrintLinkStatus(bool linkUp, bool statusOn, bool dispOn, double rate, int32_t rotation) {
  const int32_t width = PictureWidthOf(rotation);
  if (!linkUp) {
    DebugFontPrint(RightAlignedX(7, width), 0, "WAITING");
    return;
  }
  if (!statusOn) return;
  if (dispOn) {
    DebugFontPrint(RightAlignedX(8, width), 0, "FPS %4.1f", rate);
  } else {
    DebugFontPrint(RightAlignedX(8, width), 0, "DISP OFF");
  }
}

void PrintFormatLine(bool statusOn, uint32_t frameMode, bool recording, int32_t rotation,
                     uint32_t droppedFrames) {
  if (statusOn) {
    const char* name = DisplayFormatName(frameMode);
    DebugFontPrint(RightAlignedX(int32_t(std::strlen(name)), PictureWidthOf(rotation)), 7, "%s",
                   name);
  }
  if (recording && droppedFrames > 0)
    DebugFontPrint(0, 0, "REC %u dropped", unsigned(droppedFrames));
  else if (recording)
    DebugFontPrint(0, 0, "REC");
}
