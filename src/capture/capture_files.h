// What the capture logic asks of the platform: the local time and whether a file exists
// (capture_files_win.cpp; the unit tests supply their own).
#pragma once

struct LocalTime {
  int year;    // with century
  int month;   // 1 to 12
  int day;     // 1 to 31
  int hour;    // 0 to 23
  int minute;
  int second;
};

void ReadLocalTime(LocalTime& time);
bool CaptureFileExists(const char* path);

// How the naming asks whether a name is taken (CaptureFileExists, or the recorder's own).
using CaptureFileTaken = bool (*)(const char* path);
