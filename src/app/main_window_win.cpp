#include "app/main_window_win.h"

#include "app/app_state.h"
#include "app/stats_pass_win.h"
#include "app/window_geometry.h"

#include "capture/movie.h"
#include "capture/screenshot.h"
#include "input/input_devices.h"
#include "link/commands.h"
#include "link/link_thread.h"
#include "settings/setting_data.h"
#include "video/screen_device_win.h"
// After the link's headers: Direct3D's COM headers define "interface".
#include "app/frame_sinks_win.h"

HWND mainWindow = nullptr;

namespace {
constexpr DWORD NormalFrame = WS_OVERLAPPEDWINDOW;
constexpr DWORD ThinFrame = WS_POPUP | WS_BORDER | WS_THICKFRAME;
int32_t fullScreen = 0;
int32_t borderless = 0;
RECT savedWindowRect = {};
HWND ZOrderFromSettings() { return SettingData.topMost ? HWND_TOPMOST : HWND_NOTOPMOST; }
}  // namespace

void ToggleFullScreen(HWND window) {
  if (!fullScreen) {
    GetWindowRect(window, &savedWindowRect);
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    SetWindowLongA(window, GWL_STYLE, LONG(WS_POPUP));
    SetWindowPos(window, HWND_TOPMOST, 0, 0, cx, cy, SWP_SHOWWINDOW);
    fullScreen = 1;
    redraw.Invalidate();
    return;
  }
  SetWindowLongA(window, GWL_STYLE, LONG(borderless ? ThinFrame : NormalFrame));
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  const RECT& r = savedWindowRect;
  SetWindowPos(window, ZOrderFromSettings(), r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
  ShowWindow(window, SW_SHOWNORMAL);
  fullScreen = 0;
  redraw.Invalidate();
}

void ToggleBorderless(HWND window) {
  const DWORD style = borderless ? NormalFrame : ThinFrame;
  RECT w, c;
  GetWindowRect(window, &w);
  GetClientRect(window, &c);
  AdjustWindowRect(&c, style, FALSE);
  const int width = c.right - c.left;
  const int height = c.bottom - c.top;
  SetWindowLongA(window, GWL_STYLE, LONG(style));
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  SetWindowPos(window, ZOrderFromSettings(), w.left, w.bottom - height, width, height,
               SWP_SHOWWINDOW);
  ShowWindow(window, SW_SHOWNORMAL);
  borderless = borderless ? 0 : 1;
  redraw.Invalidate();
}

namespace {
void HotKey(HWND window, WPARAM key) {
  switch (key) {
    case VK_F1: presenter.ToggleStatus(); break;
    case VK_F2: ToggleStatsPanel(); break;
    case VK_F3: ToggleDisplay(); break;
    case VK_F4: ToggleBorderless(window); break;
    case VK_F11: TakeScreenshot(); break;
    case VK_F12: ToggleRecording(); break;
    default: break;
  }
}
}  // namespace

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  mainInput.HandleMessage(message, wParam);
  switch (message) {
    case WM_KEYDOWN:
      HotKey(window, wParam);
      break;
    case WM_SYSKEYDOWN:
      if (wParam == VK_RETURN) ToggleFullScreen(window);
      break;
    case WM_CLOSE:
      // Gone from the screen at once, before the shutdown waits for the link.
      ShowWindow(window, SW_HIDE);
      break;
    case WM_DESTROY:
      running = 0;
      PostQuitMessage(0);
      break;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      if (CursorMoved(cursorIdle) == CursorAction::Show) ShowCursor(TRUE);
      break;
    case WM_PAINT:
    case WM_SIZE:
    case WM_DISPLAYCHANGE:
      // Exposed, resized, or the display changed: the next pass draws the picture again
      // (the class background has painted the client black meanwhile).
      redraw.Invalidate();
      break;
    case WM_MENUCHAR:
      return MAKELRESULT(0, MNC_CLOSE);
    case WM_SYSCOMMAND:
      // The window has no menu bar: F10 or a lone Alt would put it into the system menu's
      // keyboard mode, which takes the next keys (the hotkeys among them) until Esc. They
      // do nothing instead; Alt+Space still opens the system menu.
      if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 0) return 0;
      break;
    case WM_DEVICECHANGE:
      WakeLinkSearch();  // a device came or went: a resting search looks at once
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void ApplyTopMost() {
  SetWindowPos(mainWindow, ZOrderFromSettings(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void BlankWindow() {
  IDirect3DDevice9* device = screenDevice.GetDevice();
  if (!device || !screenDevice.Drawing()) return;
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  screenDevice.PresentDone(device->Present(nullptr, nullptr, nullptr, nullptr));
  redraw.Invalidate();  // the picture over the black at the next pass
}
