#include "video/debug_font.h"

#include <cstdarg>
#include <cstdio>

#include "common/overlay_text.h"
#include "video/text_quads.h"

void DebugFontPrint(int x, int y, const char* format, ...) {
  char text[TextFormatBytes];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) text[0] = '\0';
  PrintOverlayText(x, y, text);
}
