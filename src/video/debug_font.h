// Overlay text: formatted text at picture-pixel positions, drawn over the picture once.
#pragma once

void DebugFontPrint(int x, int y, const char* format, ...);
