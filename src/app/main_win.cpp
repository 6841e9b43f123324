// Entry point: start-up in its fixed order, the main loop, and shutdown.
#include <windows.h>

#include "app/app_state.h"
#include "app/main_window_win.h"
#include "app/window_geometry.h"
#include "settings/setting_data.h"
#include "video/screen_device_win.h"

int32_t running = 1;
int32_t cursorIdle = 0;
int32_t sourceWidth = 480;
int32_t sourceHeight = 272;

namespace {

constexpr char MainWindowClass[] = "QuovixWindow";
constexpr char MainWindowTitle[] = "Quovix Ver0.15";
constexpr DWORD NormalFrame = WS_OVERLAPPEDWINDOW;

bool RegisterMainClass(HINSTANCE instance) {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, "QUOVIX_ICON");
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = MainWindowClass;
  return RegisterClassA(&wc) != 0;
}

// Outer size of a normal-frame window whose client area is width x height.
SIZE FrameSizeForClient(int32_t width, int32_t height) {
  RECT r;
  SetRect(&r, 0, 0, width, height);
  AdjustWindowRect(&r, NormalFrame, FALSE);
  return {r.right - r.left, r.bottom - r.top};
}

// Every step of start-up that succeeded, released in reverse order; each release
// tolerates a partner that never started.
void Shutdown() { screenDevice.Release(); }

void PresentPass(IDirect3DDevice9* device) {
  if (!SettingData.keepAspect) {
    device->Present(nullptr, nullptr, nullptr, nullptr);
    return;
  }
  RECT client;
  GetClientRect(mainWindow, &client);
  const PixelRect fit = AspectFitRect(client.right - client.left, client.bottom - client.top,
                                      sourceWidth, sourceHeight);
  RECT source = {0, 0, sourceWidth, sourceHeight};
  RECT dest = {fit.left, fit.top, fit.right, fit.bottom};
  device->Present(&source, &dest, nullptr, nullptr);
}

// Drains every pending message without waiting; returns the wParam of the last one.
void PumpMessages(WPARAM& lastWParam) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    GetMessageA(&msg, nullptr, 0, 0);
    lastWParam = msg.wParam;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  if (!previous && !RegisterMainClass(instance)) return 0;

  LoadSettings();
  PictureSizeForRotation(SettingData.startRotate, sourceWidth, sourceHeight);

  const SIZE created = FrameSizeForClient(sourceWidth, sourceHeight);
  mainWindow = CreateWindowExA(0, MainWindowClass, MainWindowTitle, NormalFrame, CW_USEDEFAULT,
                               CW_USEDEFAULT, created.cx, created.cy, nullptr, nullptr, instance,
                               nullptr);

  if (!screenDevice.Init(mainWindow)) {
    Shutdown();
    return 0;
  }

  CreateDirectoryA(".\\Capture", nullptr);
  UpdateWindow(mainWindow);

  int32_t startW, startH;
  StartClientSize(SettingData.startRotate, SettingData.startWidth, SettingData.startHeight,
                  startW, startH);
  const SIZE placed = FrameSizeForClient(startW, startH);
  SetWindowPos(mainWindow, SettingData.topMost ? HWND_TOPMOST : HWND_NOTOPMOST,
               SettingData.startX, SettingData.startY, placed.cx, placed.cy, 0);
  ShowWindow(mainWindow, SettingData.startState == 2 ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  if (SettingData.startState == 1) ToggleFullScreen(mainWindow);

  WPARAM exitCode = 0;
  while (running == 1) {
    IDirect3DDevice9* device = screenDevice.GetDevice();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    Sleep(1);  // no picture yet: the pass waits as it does when no new frame arrived
    device->EndScene();
    PresentPass(device);

    switch (CursorIdlePass(cursorIdle, false)) {
      case CursorAction::Show: ShowCursor(TRUE); break;
      case CursorAction::Hide: ShowCursor(FALSE); break;
      case CursorAction::None: break;
    }
    PumpMessages(exitCode);
  }

  Shutdown();
  return int(exitCode);
}
