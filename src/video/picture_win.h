// The picture of each pass: new-frame test, status text, conversion and draw.
#pragma once
#include <cstdint>

#include "video/screen_device_win.h"

// Start-up: the picture state for the run's rotation, the gamma tables and the picture
// texture. False (after its message box) when the texture cannot be made.
bool PictureStart(ScreenDevice& screen, int32_t rotation);
void PictureRelease();  // releases the texture if it exists

void UpdatePicture(ScreenDevice& screen);
void PrintFormatStatus();
void ToggleStatus();
