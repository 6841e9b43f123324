// The overlay text's font texture and its drawing.
#pragma once
#include "video/screen_device_win.h"

bool DebugFontInit(ScreenDevice& screen);
void DebugFontDraw(ScreenDevice& screen);
void DebugFontRelease();
