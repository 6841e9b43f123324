#include <windows.h>

#include "capture/capture_notices_win.h"

namespace {

// Less room than one more frame and a second of sound: the disk is full.
constexpr ULONGLONG FullDiskBytes = 4 * 1024 * 1024;

}  // namespace

bool RecordingDiskFull() {
  ULARGE_INTEGER available;
  return GetDiskFreeSpaceExA(".\\Capture\\", &available, nullptr, nullptr) &&
         available.QuadPart < FullDiskBytes;
}
