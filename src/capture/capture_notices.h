// Lines of overlay text about the capture files, in their own top-left row (the overlay lays
// the rows out below "REC" and the sound's error lines):
// a recording that stopped because its files could not be written and what a recording
// lost because the disk fell behind (both until the next recording starts), and the movie
// files repaired at start-up (for a few seconds).
#pragma once
#include <cstdint>

constexpr int32_t NoticeFirstLine = 14;     // y of the first line (below the lines at 0 and 7)
constexpr int32_t NoticeLineHeight = 7;
constexpr int32_t NoticeMaxFiles = 4;       // files named; more are counted
constexpr uint32_t NoticeRepairMs = 10000;  // how long the repair lines stay
constexpr uint32_t NoticeLineBytes = 96;

struct CaptureNotices {
  char writeError[NoticeLineBytes];  // empty when there is none
  char losses[NoticeLineBytes];      // empty when the last recording lost nothing
  char repairLines[NoticeMaxFiles][NoticeLineBytes];
  int32_t repairLineCount;
  uint32_t repairShownSinceMs;
};

// A recording stopped: diskFull names the cause, else the system's code is shown.
void NoticeWriteError(CaptureNotices& n, bool diskFull, uint32_t code);
// A recording ended that could not keep every frame (the writer fell a second behind) or
// every sound buffer (it fell further behind than the sound queue holds): how many. Nothing
// is shown when both are 0.
void NoticeRecordingLosses(CaptureNotices& n, uint32_t framesDropped, uint32_t soundMsLost);
// A new recording starts: the lines of the last one go.
void ClearWriteError(CaptureNotices& n);

// The movie files found cut off at start-up: one line per file, for NoticeRepairMs from nowMs.
struct RepairedFiles {
  int32_t count;  // files, named or not
  char names[NoticeMaxFiles][64];
  bool repaired[NoticeMaxFiles];
};
void AddRepairedFile(RepairedFiles& files, const char* path, bool repaired);
void NoticeRepairs(CaptureNotices& n, const RepairedFiles& files, uint32_t nowMs);

// Prints the lines that are due at nowMs (every pass: the overlay shows a line for one pass).
void PrintCaptureNotices(const CaptureNotices& n, uint32_t nowMs,
                         void (*print)(int32_t x, int32_t y, const char* line));
