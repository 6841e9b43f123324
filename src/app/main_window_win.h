// The main window: its state, its procedure, window modes and helpers. Main thread.
#pragma once
#include <windows.h>

#include <cstdint>

#include "app/key_notice.h"
#include "app/redraw.h"

class InputReader;
class Link;
class Overlay;
class Presenter;
class Recorder;
class ScreenDevice;
class Sound;
class StatsPass;

// Owned by the App; the window procedure finds it through the window's user data.
struct MainWindow {
  HWND handle = nullptr;
  int32_t running = 1;       // the main loop runs while this is 1; WM_DESTROY clears it
  Redraw redraw;             // whether a pass draws; the window procedure invalidates it
  int32_t cursorIdle = 0;    // passes since the mouse last moved; 999 = hidden by us
  int32_t sourceWidth = 480;  // picture size in its display orientation, fixed for the run
  int32_t sourceHeight = 272;
  // The monitor's DPI the window is laid out for, and what follows from it: the back buffer
  // (the picture at that DPI, the client at the default size), the overlay's whole factor
  // and its space in glyph pixels (the back buffer over the factor).
  int32_t dpi = 96;
  int32_t backWidth = 480, backHeight = 272;
  int32_t overlayFactor = 1;
  int32_t overlayWidth = 480, overlayHeight = 272;
  int32_t fullScreen = 0;
  int32_t borderless = 0;
  // The window is the active one (WM_ACTIVATE): keys typed go to it. Kept by the window
  // procedure, so that a pass need not ask the window system.
  bool active = false;
  RECT savedWindowRect = {};  // the window's place before full screen
  KeyNotice keyNotice;        // what the last hotkey did, or why it did nothing
  // The next pass that can draw presents the whole client black (the borders a kept aspect
  // leaves), and the picture comes in the pass after.
  bool blankWanted = false;
  // Where its messages go, set before the window is made; they outlive it.
  InputReader* input = nullptr;  // the main input devices, through their reader
  Link* link = nullptr;
  Presenter* presenter = nullptr;
  ScreenDevice* screen = nullptr;
  Overlay* overlay = nullptr;
  StatsPass* stats = nullptr;  // the F2 panel
  Recorder* recorder = nullptr;  // F11 and F12
  const Sound* sound = nullptr;  // whether F12 has sound to record
};

// The window class "QuovixWindow" with MainWindowProc; false when it cannot be registered.
bool RegisterMainWindowClass(HINSTANCE instance);
// Creates the (hidden) window for state, whose client is the picture at the window's DPI
// (backWidth x backHeight).
HWND CreateMainWindow(MainWindow& state, HINSTANCE instance);
// The sizes that follow from the DPI (dpi, backWidth ... overlayHeight), and, where they
// changed, the screen device's back buffer and the overlay's factor.
void ApplyWindowDpi(MainWindow& state, int32_t dpi);
// The outer size of a window of the style whose client is width x height at the DPI.
SIZE FrameSizeForClient(DWORD style, int32_t width, int32_t height, int32_t dpi);
constexpr DWORD NormalFrameStyle = WS_OVERLAPPEDWINDOW;

// The main loop's pass: a screenshot written since the last pass is named, and the hotkey
// notice that is due is printed at the picture's bottom left.
void KeyNoticePass(MainWindow& state);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Where a window of the given outer size starts whose stored position is (x, y): there,
// when its title bar is on some monitor, else on the primary monitor's work area
// (StartWindowPosition). The stored position itself stays as it is.
POINT StartPositionOnScreen(int32_t x, int32_t y, int32_t width, int32_t height);

// Alt+Enter: the primary screen, top-most, and back to the saved rectangle.
void ToggleFullScreen(MainWindow& state);
// F4: the thin frame and back, keeping the client size and the left and bottom edges.
void ToggleBorderless(MainWindow& state);
// The Etc page's actions on this window: the z-order from topMost, and one black
// full-window present asked of the next pass.
void ApplyTopMost(MainWindow& state);
void BlankWindow(MainWindow& state);
