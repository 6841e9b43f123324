#include <windows.h>

#include "capture/screenshot.h"
#include "capture/capture_state.h"

bool WriteScreenshot(const uint8_t* image, const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;  // no folder, no right, no room
  DWORD written = 0;
  const BOOL ok = WriteFile(file, image, CaptureImageBytes, &written, nullptr);
  CloseHandle(file);
  // A disk that filled up mid-write would leave a cut-off picture under a good name.
  if (ok && written == CaptureImageBytes) return true;
  DeleteFileA(path);
  return false;
}
