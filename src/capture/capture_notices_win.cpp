#include <windows.h>

#include "capture/capture_notices_win.h"
#include "capture/movie_repair_win.h"
#include "common/overlay_text.h"

namespace {

// Less room than one more frame and a second of sound: the disk is full.
constexpr ULONGLONG FullDiskBytes = 4 * 1024 * 1024;

// The notices' lines in order, in a top-left row of their own (below "REC" and the sound's).
void Print(int32_t, int32_t, const char* line) { PrintOverlayRow(OverlayRow::Capture, line); }

}  // namespace

bool RecordingDiskFull() {
  ULARGE_INTEGER available;
  return GetDiskFreeSpaceExA(".\\Capture\\", &available, nullptr, nullptr) &&
         available.QuadPart < FullDiskBytes;
}

void CaptureNoticesPass(CaptureNotices& notices) {
  const uint32_t now = GetTickCount();
  RepairedFiles files;
  if (TakeMovieRepairReport(files)) NoticeRepairs(notices, files, now);
  PrintCaptureNotices(notices, now, Print);
}
