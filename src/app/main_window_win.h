// The main window: its procedure, window modes and helpers.
#pragma once
#include <windows.h>

extern HWND mainWindow;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Alt+Enter: the primary screen, top-most, and back to the saved rectangle.
void ToggleFullScreen(HWND window);
// F4: the thin frame and back, keeping the client size and the left and bottom edges.
void ToggleBorderless(HWND window);
// The Etc page's helpers: the z-order from topMost, and one black full-window present.
void ApplyTopMost();
void BlankWindow();
