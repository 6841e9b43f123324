#include "common/message_box.h"

#include <cstdio>

int FormatErrorText(char* out, int outBytes, const char* part, int step, uint32_t code) {
  return std::snprintf(out, static_cast<size_t>(outBytes), "%s Error%d (0x%08X)", part, step,
                       static_cast<unsigned>(code));
}

void ShowErrorBox(const char* part, int step, uint32_t code) {
  char text[128];
  FormatErrorText(text, sizeof text, part, step, code);
  ShowMessageBox(text);
}
