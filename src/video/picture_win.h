// The picture of each pass: new-frame test, status text, conversion; and its draw.
#pragma once
#include <cstdint>

#include "video/screen_device_win.h"

// Start-up: the picture state for the run's rotation, the gamma tables and the picture
// texture. False (after its message box) when the texture cannot be made.
bool PictureStart(ScreenDevice& screen, int32_t rotation);
void PictureRelease();  // releases the texture if it exists

// The new-frame test, the status texts, the conversion and the capture hand-off of a pass.
// True when the picture texture took a new conversion (what is drawn changed).
bool UpdatePicture(ScreenDevice& screen);
// Draws the picture texture for the run's rotation, inside the scene.
void DrawNewestPicture(ScreenDevice& screen);
void PrintFormatStatus();
void ToggleStatus();
