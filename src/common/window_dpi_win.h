// A window's DPI and its frame at that DPI, with what every Windows version has. Main thread.
#pragma once
#include <windows.h>

#include <cstdint>

// Sent when the window moves to a monitor of another DPI (Windows 10 and 8.1; the headers
// give it only to programs built for them).
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The DPI of the monitor the window is on (GetDpiForWindow, from Windows 10 1607), else the
// system's (the screen's LOGPIXELSY); 96 when neither answers.
int32_t WindowDpi(HWND window);
// AdjustWindowRectEx with the frame, caption and borders of the DPI (AdjustWindowRectExForDpi
// where it exists; before it, those of the system's DPI, the only one a window had).
void AdjustRectForDpi(RECT& rect, DWORD style, DWORD exStyle, int32_t dpi);
