#include "capture/capture_names.h"

#include <cstdio>

void FormatCaptureBase(char (&base)[CapturePathBytes], const LocalTime& t) {
  std::snprintf(base, sizeof base, ".\\Capture\\%04d%02d%02d%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
}

namespace {

bool RecordingBaseFree(const char* base, CaptureFileTaken taken) {
  char path[CapturePathBytes + 8];
  std::snprintf(path, sizeof path, "%s.avi", base);
  if (taken(path)) return false;
  std::snprintf(path, sizeof path, "%s.wav", base);
  return !taken(path);
}

}  // namespace

void ChooseRecordingBase(char (&chosen)[CapturePathBytes], const char* base,
                         CaptureFileTaken taken) {
  std::snprintf(chosen, sizeof chosen, "%s", base);
  for (int n = 1; n < RecordingBaseCount && !RecordingBaseFree(chosen, taken); n++)
    std::snprintf(chosen, sizeof chosen, "%s_%x", base, unsigned(n));
}

int MoviePartPath(char (&path)[CapturePathBytes], const char* base, int part,
                  CaptureFileTaken taken) {
  if (part <= 1) {
    std::snprintf(path, sizeof path, "%s.avi", base);
    return 1;
  }
  // A part never replaces a file: skip names that exist (left by some other recording).
  constexpr int Tries = 1000;
  for (int i = 1;; i++, part++) {
    std::snprintf(path, sizeof path, "%s_%d.avi", base, part);
    if (i == Tries || !taken(path)) return part;
  }
}
