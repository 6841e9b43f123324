// Names of the files under .\Capture: one base name per second of local time, with
// suffixes that keep files of the same second apart.
#pragma once
#include <cstddef>

#include "capture/capture_files.h"

constexpr size_t CapturePathBytes = 256;
constexpr int ScreenshotNameCount = 100;   // suffixes "_0" to "_63" within one second
constexpr int RecordingBaseCount = 100;    // the plain base, then "_1" to "_63"

// ".\Capture\" and the time as YYYYMMDDhhmmss.
void FormatCaptureBase(char (&base)[CapturePathBytes], const LocalTime& time);

// The first base of this second whose ".avi" and ".wav" are both free: the base itself,
// then base + "_1", "_2", ... in lower-case hexadecimal. When every one is taken the last
// is used.
void ChooseRecordingBase(char (&chosen)[CapturePathBytes], const char* base,
                         CaptureFileTaken taken = CaptureFileExists);

// The file of one part of a movie: part 1 is base + ".avi"; a movie too long for one file
// goes on in the first free of base + "_2.avi", "_3.avi", ... from `part` on. Returns the
// part number used.
int MoviePartPath(char (&path)[CapturePathBytes], const char* base, int part,
                  CaptureFileTaken taken = CaptureFileExists);
