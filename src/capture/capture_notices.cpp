#include "capture/capture_notices.h"

#include <cstdio>
#include <initializer_list>

namespace {

const char* FileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

}  // namespace

void NoticeWriteError(CaptureNotices& n, bool diskFull, uint32_t code) {
  if (diskFull)
    std::snprintf(n.writeError, sizeof n.writeError, "REC stopped: the disk is full");
  else
    std::snprintf(n.writeError, sizeof n.writeError, "REC stopped: write error (0x%08X)",
                  unsigned(code));
}

void NoticeRecordingLosses(CaptureNotices& n, uint32_t framesDropped, uint32_t soundMsLost) {
  if (framesDropped == 0 && soundMsLost == 0) {
    n.losses[0] = '\0';
  } else if (soundMsLost == 0) {
    std::snprintf(n.losses, sizeof n.losses, "REC ended: %u frames dropped", unsigned(framesDropped));
  } else {
    std::snprintf(n.losses, sizeof n.losses, "REC ended: %u frames dropped, %u.%u s of sound lost",
                  unsigned(framesDropped), unsigned(soundMsLost / 1000),
                  unsigned(soundMsLost % 1000 / 100));
  }
}

void ClearWriteError(CaptureNotices& n) {
  n.writeError[0] = '\0';
  n.losses[0] = '\0';
}

void AddRepairedFile(RepairedFiles& files, const char* path, bool repaired) {
  if (files.count < NoticeMaxFiles) {
    std::snprintf(files.names[files.count], sizeof files.names[0], "%s", FileName(path));
    files.repaired[files.count] = repaired;
  }
  files.count++;
}

void NoticeRepairs(CaptureNotices& n, const RepairedFiles& files, uint32_t nowMs) {
  n.repairShownSinceMs = nowMs;
  n.repairLineCount = files.count < NoticeMaxFiles ? files.count : NoticeMaxFiles;
  for (int32_t i = 0; i < n.repairLineCount; i++) {
    char* line = n.repairLines[i];
    if (i == NoticeMaxFiles - 1 && files.count > NoticeMaxFiles)
      std::snprintf(line, NoticeLineBytes, "... and %d more cut-off movies",
                    int(files.count - i));
    else if (files.repaired[i])
      std::snprintf(line, NoticeLineBytes, "Repaired cut-off movie %s", files.names[i]);
    else
      std::snprintf(line, NoticeLineBytes, "Cannot repair cut-off movie %s", files.names[i]);
  }
}

void PrintCaptureNotices(const CaptureNotices& n, uint32_t nowMs,
                         void (*print)(int32_t x, int32_t y, const char* line)) {
  int32_t y = NoticeFirstLine;
  for (const char* line : {n.writeError, n.losses}) {
    if (!line[0]) continue;
    print(0, y, line);
    y += NoticeLineHeight;
  }
  if (nowMs - n.repairShownSinceMs >= NoticeRepairMs) return;
  for (int32_t i = 0; i < n.repairLineCount; i++, y += NoticeLineHeight) print(0, y, n.repairLines[i]);
}
