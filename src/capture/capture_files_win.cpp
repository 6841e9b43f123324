#include <windows.h>

#include "capture/capture_files.h"

void ReadLocalTime(LocalTime& time) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  time = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

bool CaptureFileExists(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}
