// Overlay text: formatted text at picture-pixel positions, drawn over the picture once. It
// goes through the overlay text sink (common/overlay_text.h) like every other part's text.
#pragma once

void DebugFontPrint(int x, int y, const char* format, ...);
