// Pure geometry and counters of the main window and main loop.
#pragma once
#include <cstdint>

struct PixelRect {
  int32_t left, top, right, bottom;
};

// Picture size for the run: 480 x 272, or 272 x 480 when bit 0 of startRotate is set.
void PictureSizeForRotation(int32_t startRotate, int32_t& width, int32_t& height);

// Client size at start from the stored landscape size (swapped for a turned picture).
void StartClientSize(int32_t startRotate, int32_t startWidth, int32_t startHeight,
                     int32_t& width, int32_t& height);

// The centred rectangle of a client W x H that keeps the picture's aspect ratio.
PixelRect AspectFitRect(int32_t clientWidth, int32_t clientHeight, int32_t sourceWidth,
                        int32_t sourceHeight);

// Cursor auto-hide, counted in main-loop passes. 999 marks a cursor this program hid.
constexpr int32_t CursorHidden = 999;
constexpr int32_t CursorHideAfterPasses = 180;
enum class CursorAction { None, Show, Hide };
// One main-loop pass; settingsOpen keeps the cursor shown while the settings window is open.
CursorAction CursorIdlePass(int32_t& cursorIdle, bool settingsOpen);
// The mouse moved over the main window (client or frame).
CursorAction CursorMoved(int32_t& cursorIdle);
