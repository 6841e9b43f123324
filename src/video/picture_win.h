// The picture of each pass: new-frame test, status text, conversion and draw.
#pragma once
#include "video/screen_device_win.h"

void UpdatePicture(ScreenDevice& screen);
void PrintFormatStatus();
void ToggleStatus();
