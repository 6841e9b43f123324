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

// Where the window starts, given the stored position of its outer top-left corner and its
// outer size. The stored
// position is kept whenever a grip of the title bar (its top titleBarHeight pixels, at least
// TitleBarGrip wide and half of them high) lies on one of the monitors; otherwise, as for a
// file saved on a monitor that is gone, the window is centred on the primary monitor's work
// area, its top-left corner inside it when the window is larger.
constexpr int32_t TitleBarGrip = 64;
struct PixelPoint {
  int32_t x, y;
};
PixelPoint StartWindowPosition(int32_t storedX, int32_t storedY, int32_t width, int32_t height,
                               int32_t titleBarHeight,
                               const PixelRect* monitors, int32_t monitorCount,
                               const PixelRect& primaryWorkArea);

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
