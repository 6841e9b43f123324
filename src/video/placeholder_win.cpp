// Until the picture and the overlay land: a black picture, no text.
#include <windows.h>

#include "video/debug_font.h"
#include "video/debug_font_win.h"
#include "video/picture_win.h"

void DebugFontPrint(int, int, const char*, ...) {}
bool DebugFontInit(ScreenDevice&) { return true; }
void DebugFontDraw(ScreenDevice&) {}
void DebugFontRelease() {}
void UpdatePicture(ScreenDevice&) { Sleep(1); }  // no new frame: the pass waits 1 ms
void PrintFormatStatus() {}
void ToggleStatus() {}
