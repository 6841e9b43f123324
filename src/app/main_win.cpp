// Entry point: start-up in its fixed order, the main loop, and shutdown.
#include <windows.h>
#include <mmsystem.h>

#include "app/app_state.h"
#include "app/frame_pacer_win.h"
#include "app/frame_sinks_win.h"
#include "app/main_window_win.h"
#include "app/pad_pass.h"
#include "app/redraw.h"
#include "app/stats_pass_win.h"
#include "app/window_geometry.h"
#include "capture/capture_state.h"
#include "capture/movie.h"
#include "capture/movie_repair_win.h"
#include "capture/sound.h"
#include "common/message_box.h"
#include "common/overlay_text.h"
#include "input/input_devices.h"
#include "input/keyboard_hint.h"
#include "input/pad_mapping.h"
#include "input/pad_state.h"
#include "link/commands.h"
#include "link/link_win.h"
#include "settings/setting_data.h"
#include "settings_window/settings_window_win.h"
#include "video/debug_font.h"
#include "video/debug_font_win.h"
#include "video/screen_device_win.h"

int32_t running = 1;
Redraw redraw;
int32_t cursorIdle = 0;
int32_t sourceWidth = 480;
int32_t sourceHeight = 272;
SettingsWindow settingsWindow;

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

// Texts of the link (from the PSP) and of the sound errors reach the overlay through this.
void PrintToOverlay(int x, int y, const char* text) { DebugFontPrint(x, y, "%s", text); }

// Each subsystem makes its own records and resources; the link starts last, once there is
// somewhere for its frames, its pad state and its texts to go.
bool StartSubsystems(HINSTANCE instance) {
  if (!settingsWindow.Start(mainWindow, instance, {ApplyTopMost, BlankWindow}) ||
      !screenDevice.Init(mainWindow) ||
      !mainInput.Init(mainWindow, SettingData.inactiveInput != 0) || !DebugFontInit(screenDevice))
    return false;
  SetOverlayTextSink(PrintToOverlay);
  if (!presenter.Start(screenDevice, SettingData.startRotate)) {
    ShowErrorBox("Quovix", 0, presenter.StartFailure());
    return false;
  }
  CaptureStart();
  ResetPadState();
  return LinkStart();
}

// Windows sleeps and ends wait time-outs on its timer's ticks, 15.6 ms apart unless a
// program asks for finer ones (and then only for itself). The short waits of a pass (the
// new-frame wait, the pacer's) are meant as 1 ms: asked for the whole run.
struct FineTimer {
  FineTimer() { timeBeginPeriod(1); }
  ~FineTimer() { timeEndPeriod(1); }
};

// Each step releases only what exists, so this is safe after any partial start-up. The
// recordings are finished before the link is waited for.
void Shutdown() {
  SoundStop();
  CaptureStop();
  LinkStop();
  SetOverlayTextSink(nullptr);
  presenter.Stop();
  FramePacingRelease();
  DebugFontRelease();
  mainInput.Release();
  settingsWindow.Stop();
  screenDevice.Release();
}

void PlaceWindow() {
  int32_t width, height;
  StartClientSize(SettingData.startRotate, SettingData.startWidth, SettingData.startHeight,
                  width, height);
  const SIZE outer = FrameSizeForClient(width, height);
  SetWindowPos(mainWindow, SettingData.topMost ? HWND_TOPMOST : HWND_NOTOPMOST,
               SettingData.startX, SettingData.startY, outer.cx, outer.cy, 0);
  ShowWindow(mainWindow, SettingData.startState == 2 ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  if (SettingData.startState == 1) ToggleFullScreen(mainWindow);
}

HRESULT PresentPass(IDirect3DDevice9* device) {
  if (!SettingData.keepAspect) return device->Present(nullptr, nullptr, nullptr, nullptr);
  RECT client;
  GetClientRect(mainWindow, &client);
  const PixelRect fit = AspectFitRect(client.right - client.left, client.bottom - client.top,
                                      sourceWidth, sourceHeight);
  RECT source = {0, 0, sourceWidth, sourceHeight};
  RECT dest = {fit.left, fit.top, fit.right, fit.bottom};
  return device->Present(&source, &dest, nullptr, nullptr);
}

// The picture of a pass: the new frame converted, the status and the overlay's texts, and,
// when any of it (or the window) changed, the draw and the Present. While the device is lost
// the conversion and the captures go on without drawing.
void PicturePass() {
  const bool ready = screenDevice.Ready();  // first: the conversion draws on what it says
  const bool converted = HandFrameToSinks(screenDevice);
  const bool overlayChanged = DebugFontCollect();
  if (!ready) return;
  if (!redraw.Due({converted, overlayChanged, screenDevice.ResetCount()})) {
    redraw.Skipped();
    return;
  }
  IDirect3DDevice9* device = screenDevice.GetDevice();
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->BeginScene();
  presenter.Draw(screenDevice);
  DebugFontDraw(screenDevice);
  device->EndScene();
  const int64_t called = PacerNow();
  const HRESULT result = PresentPass(device);
  PacerPresented(called, PacerNow());
  StatsPresented(SUCCEEDED(result));
  screenDevice.PresentDone(result);
  redraw.Presented(SUCCEEDED(result), screenDevice.ResetCount());
}

void CursorPass() {
  switch (CursorIdlePass(cursorIdle, settingsWindow.IsOpen())) {
    case CursorAction::Show: ShowCursor(TRUE); break;
    case CursorAction::Hide: ShowCursor(FALSE); break;
    case CursorAction::None: break;
  }
}

// Drains every pending message without waiting; keeps the wParam of the last one taken.
void PumpMessages(WPARAM& lastWParam) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    GetMessageA(&msg, nullptr, 0, 0);
    lastWParam = msg.wParam;
    // A quit posted by anyone ends the loop as the window's destruction does.
    if (msg.message == WM_QUIT) {
      running = 0;
      return;
    }
    if (settingsWindow.FilterMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  if (!previous && !RegisterMainClass(instance)) return 0;
  const FineTimer fineTimer;

  LoadSettings();
  PictureSizeForRotation(SettingData.startRotate, sourceWidth, sourceHeight);

  const SIZE created = FrameSizeForClient(sourceWidth, sourceHeight);
  mainWindow = CreateWindowExA(0, MainWindowClass, MainWindowTitle, NormalFrame, CW_USEDEFAULT,
                               CW_USEDEFAULT, created.cx, created.cy, nullptr, nullptr, instance,
                               nullptr);
  if (!mainWindow) return 0;  // nothing is started yet

  // Threads beside this one (README, "Threads"): the link thread and the command sender
  // (LinkStart), the movie recorder and the WAV writer (CaptureStart), the movie closer and
  // the cut-off movies' repair (started when there is work), WinMM's callbacks (SoundInit).
  if (!StartSubsystems(instance)) {
    Shutdown();
    return 0;
  }
  SoundInit();

  CreateDirectoryA(".\\Capture", nullptr);
  StartMovieRepairs();  // movies cut off by a crash, made whole off the main thread
  UpdateWindow(mainWindow);
  PlaceWindow();

  // One pass a refresh (see frame_pacer.h): the pad state for the PSP, the picture when it
  // changed, the sound, the recording, the cursor and the window's messages.
  WPARAM exitCode = 0;
  while (running == 1) {
    StatsPassBegin();
    PadPass(mainInput);
    KeyboardHintPass(mainInput, GetForegroundWindow() == mainWindow, timeGetTime(), sourceHeight);
    PicturePass();
    SoundPump();
    RecordingPass();
    CursorPass();
    PumpMessages(exitCode);
    settingsWindow.Pass();
    StatsPassEnd();
    PaceMainLoop();
  }

  Shutdown();
  return int(exitCode);
}
