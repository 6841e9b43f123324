// The picture of each pass: new-frame test, status text, conversion; and its draw.
#pragma once
#include <cstdint>

#include "video/screen_device_win.h"

class Link;

// Start-up: the picture state for the run's rotation, the gamma tables and the picture
// texture. False when the texture cannot be made ("Quovix Error0 (0x%08X)" in why).
bool PictureStart(ScreenDevice& screen, int32_t rotation, ErrorReason& why);
void PictureRelease();  // releases the texture if it exists

// The new-frame test, the status texts, the conversion and the capture hand-off of a pass.
// True when the picture texture took a new conversion (what is drawn changed).
bool UpdatePicture(ScreenDevice& screen, const Link& link);
// Draws the picture texture for the run's rotation, inside the scene.
void DrawNewestPicture(ScreenDevice& screen);
void PrintFormatStatus(const Link& link);
void ToggleStatus();
