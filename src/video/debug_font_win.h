// The overlay text's font texture and its drawing.
#pragma once
#include "video/screen_device_win.h"

bool DebugFontInit(ScreenDevice& screen);
// Once a pass: takes the texts printed since the last call (from any thread) as the ones to
// draw, and empties the list. True when they differ from those taken before.
bool DebugFontCollect();
// Draws the texts last collected, inside the scene.
void DebugFontDraw(ScreenDevice& screen);
void DebugFontRelease();
