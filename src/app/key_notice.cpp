/*
 * Keeps one notice with its start time: a newer one overwrites it, and expiry is worked out only
 * when asked.
 */
#include "app/key_notice.h"

#include <cstdio>

void ShowKeyNotice(KeyNotice& notice, const char* text, uint32_t nowMs) {
  // Text too long for the buffer is cut, still terminated.
  std::snprintf(notice.text, sizeof notice.text, "%s", text);
  notice.sinceMs = nowMs;
}

void ShowScreenshotNotice(KeyNotice& notice, const char* path, bool saved, uint32_t nowMs) {
  // ".\Capture\20270104161430_0.bmp" is named as the user finds it: "Capture\...".
  const char* shown = path;
  if (shown[0] == '.' && (shown[1] == '\\' || shown[1] == '/')) shown += 2;
  std::snprintf(notice.text, sizeof notice.text, saved ? "Saved %s" : "F11: cannot write %s",
                shown);
  notice.sinceMs = nowMs;
}

const char* KeyNoticeDue(const KeyNotice& notice, uint32_t nowMs) {
  if (!notice.text[0]) return nullptr;
  // Started at 0xFFFFFFF0 and asked at 0x10, the difference is 32 ms.
  return nowMs - notice.sinceMs < KeyNoticeMs ? notice.text : nullptr;  // unsigned: wraps right
}

int32_t KeyNoticeY(const char* text, int32_t pictureHeight, int32_t reserveLines) {
  int32_t lines = 1;
  for (const char* p = text; *p; p++) lines += *p == '\n';
  // Height 272, 2 reserved lines, one newline in the text: 272 - 7 * (2 + 2) = 244.
  return pictureHeight - 7 * (reserveLines + lines);
}
