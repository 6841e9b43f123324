#include "app/main_window_win.h"

#include "app/stats_pass_win.h"
#include "app/window_geometry.h"

#include "capture/recorder.h"
#include "capture/screenshot.h"
#include "capture/sound.h"
#include "common/dpi_scale.h"
#include "common/window_dpi_win.h"
#include "common/overlay_text.h"
#include "input/hot_keys.h"
#include "input/input_devices.h"
#include "input/input_reader_win.h"
#include "input/keyboard_hint.h"
#include "link/link_thread.h"
#include "settings/setting_data.h"
#include "video/overlay_win.h"
#include "video/presenter_win.h"
#include "video/screen_device_win.h"

namespace {
constexpr char MainWindowClass[] = "QuovixWindow";
constexpr char MainWindowTitle[] = "Quovix Ver0.15";
constexpr DWORD NormalFrame = WS_OVERLAPPEDWINDOW;
constexpr DWORD ThinFrame = WS_POPUP | WS_BORDER | WS_THICKFRAME;
HWND ZOrderFromSettings() { return SettingData.topMost ? HWND_TOPMOST : HWND_NOTOPMOST; }

MainWindow* StateOf(HWND window) {
  return reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}
}  // namespace

bool RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  // The icon's own images at the sizes of the system's DPI (16 and 32 at 100 %, 24 and 48 at
  // 150 %), not one image shrunk to the caption's size.
  wc.hIcon = static_cast<HICON>(LoadImageA(instance, "QUOVIX_ICON", IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  wc.hIconSm = static_cast<HICON>(LoadImageA(instance, "QUOVIX_ICON", IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = MainWindowClass;
  return RegisterClassExA(&wc) != 0;
}

SIZE FrameSizeForClient(DWORD style, int32_t width, int32_t height, int32_t dpi) {
  RECT r;
  SetRect(&r, 0, 0, width, height);
  AdjustRectForDpi(r, style, 0, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

HWND CreateMainWindow(MainWindow& state, HINSTANCE instance) {
  // Made at the system's DPI first: which monitor, and so which DPI, it is on is known only
  // once it exists. The back buffer is made from the client, so it is sized before.
  const int32_t systemDpi = WindowDpi(nullptr);
  const SIZE first = FrameSizeForClient(NormalFrame, ScaleForDpi(state.sourceWidth, systemDpi),
                                        ScaleForDpi(state.sourceHeight, systemDpi), systemDpi);
  HWND window = CreateWindowExA(0, MainWindowClass, MainWindowTitle, NormalFrame, CW_USEDEFAULT,
                                CW_USEDEFAULT, first.cx, first.cy, nullptr, nullptr, instance,
                                &state);
  if (!window) return nullptr;
  ApplyWindowDpi(state, WindowDpi(window));
  const SIZE outer = FrameSizeForClient(NormalFrame, state.backWidth, state.backHeight, state.dpi);
  SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return window;
}

void ApplyWindowDpi(MainWindow& state, int32_t dpi) {
  state.dpi = UsableDpi(dpi);
  state.backWidth = ScaleForDpi(state.sourceWidth, state.dpi);
  state.backHeight = ScaleForDpi(state.sourceHeight, state.dpi);
  state.overlayFactor = OverlayFactorFor(state.dpi, state.backWidth);
  state.overlayWidth = state.backWidth / state.overlayFactor;
  state.overlayHeight = state.backHeight / state.overlayFactor;
  if (state.screen) state.screen->ResizeBackBuffer(UINT(state.backWidth), UINT(state.backHeight));
  if (state.overlay) state.overlay->SetScale(state.overlayFactor);
  state.redraw.Invalidate();
}

namespace {

constexpr int32_t MonitorsLooked = 16;  // more monitors than any desk has
struct MonitorList {
  PixelRect rects[MonitorsLooked];
  int32_t count;
};

BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
  auto& l = *reinterpret_cast<MonitorList*>(list);
  if (l.count < MonitorsLooked)
    l.rects[l.count++] = {rect->left, rect->top, rect->right, rect->bottom};
  return TRUE;
}

}  // namespace

POINT StartPositionOnScreen(int32_t x, int32_t y, int32_t width, int32_t height) {
  MonitorList monitors = {};
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (GetMonitorInfoA(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info))
    work = info.rcWork;
  // The frame above the client: the top border and the caption, which the mouse drags by.
  RECT frame = {0, 0, 0, 0};
  AdjustWindowRect(&frame, NormalFrame, FALSE);
  const PixelPoint p = StartWindowPosition(x, y, width, height, int32_t(-frame.top), monitors.rects,
                                           monitors.count,
                                           {work.left, work.top, work.right, work.bottom});
  return {p.x, p.y};
}

void ToggleFullScreen(MainWindow& state) {
  HWND window = state.handle;
  int32_t& fullScreen = state.fullScreen;
  RECT& savedWindowRect = state.savedWindowRect;
  if (!fullScreen) {
    GetWindowRect(window, &savedWindowRect);
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    SetWindowLongA(window, GWL_STYLE, LONG(WS_POPUP));
    SetWindowPos(window, HWND_TOPMOST, 0, 0, cx, cy, SWP_SHOWWINDOW);
    fullScreen = 1;
    state.redraw.Invalidate();
    return;
  }
  SetWindowLongA(window, GWL_STYLE, LONG(state.borderless ? ThinFrame : NormalFrame));
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  const RECT& r = savedWindowRect;
  SetWindowPos(window, ZOrderFromSettings(), r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
  ShowWindow(window, SW_SHOWNORMAL);
  fullScreen = 0;
  state.redraw.Invalidate();
}

void ToggleBorderless(MainWindow& state) {
  HWND window = state.handle;
  int32_t& borderless = state.borderless;
  const DWORD style = borderless ? NormalFrame : ThinFrame;
  RECT w, c;
  GetWindowRect(window, &w);
  GetClientRect(window, &c);
  AdjustRectForDpi(c, style, 0, state.dpi);
  const int width = c.right - c.left;
  const int height = c.bottom - c.top;
  SetWindowLongA(window, GWL_STYLE, LONG(style));
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  SetWindowPos(window, ZOrderFromSettings(), w.left, w.bottom - height, width, height,
               SWP_SHOWWINDOW);
  ShowWindow(window, SW_SHOWNORMAL);
  borderless = borderless ? 0 : 1;
  state.redraw.Invalidate();
}

namespace {
void DoHotKey(MainWindow& state, HotKey key) {
  switch (key) {
    case HotKey::Status: state.presenter->ToggleStatus(); break;
    case HotKey::Stats: state.stats->Toggle(*state.link); break;
    case HotKey::Display: state.link->ToggleDisplay(); break;
    case HotKey::Frame: ToggleBorderless(state); break;
    case HotKey::Screenshot:
      // Before a PSP's first frame of the run there is no picture: a request would wait for
      // one and save a picture taken long after the key. (After an unplug the black picture
      // of the link down is saved.)
      if (state.link->up.load() || state.link->mailbox.HandOffs() != 0)
        state.recorder->TakeScreenshot();
      else
        ShowKeyNotice(state.keyNotice, NoPictureText, GetTickCount());
      break;
    case HotKey::Recording: {
      if (!SettingData.aviEnable && !SettingData.wavEnable) {
        ShowKeyNotice(state.keyNotice, RecordingOffText, GetTickCount());
        break;
      }
      // A sound input that failed records nothing: no WAV file is started for it.
      const bool soundInput = !state.sound || !state.sound->InputFailed();
      if (SettingData.wavEnable && !soundInput && !state.recorder->IsRecording())
        ShowKeyNotice(state.keyNotice,
                      SettingData.aviEnable ? MovieWithoutSoundText : NoSoundInputText,
                      GetTickCount());
      // A movie that cannot start shows its box from the pass that starts it.
      state.recorder->ToggleRecording(soundInput);
      break;
    }
    case HotKey::FullScreen: ToggleFullScreen(state); break;
    case HotKey::Settings:
      // The settings window stays closed while a recording runs (the message filter lets
      // ESC through to here then).
      if (state.recorder->IsRecording())
        ShowKeyNotice(state.keyNotice, StopRecordingFirstText, GetTickCount());
      break;
    default: break;
  }
}
}  // namespace

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The state comes with the window's creation; messages before it (and after the App let
  // go of the window) get the default processing.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    auto* created = static_cast<MainWindow*>(create->lpCreateParams);
    created->handle = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  MainWindow* state = StateOf(window);
  if (!state) return DefWindowProcA(window, message, wParam, lParam);
  state->input->HandleMessage(message, wParam);
  // A joystick plugged in that could not be set up goes unused, after its box.
  if (ErrorReason why; state->input->TakeJoystickFault(why)) ShowErrorBox(why);
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:  // a held key's repeats are no hotkey
      DoHotKey(*state, HotKeyOf(message, wParam, uintptr_t(lParam)));
      break;
    case WM_CLOSE:
      // Gone from the screen at once, before the shutdown waits for the link.
      ShowWindow(window, SW_HIDE);
      break;
    case WM_DESTROY:
      state->running = 0;
      PostQuitMessage(0);
      break;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      if (CursorMoved(state->cursorIdle) == CursorAction::Show) ShowCursor(TRUE);
      break;
    case WM_PAINT:
    case WM_SIZE:
    case WM_DISPLAYCHANGE:
      // Exposed, resized, or the display changed: the next pass draws the picture again
      // (the class background has painted the client black meanwhile).
      state->redraw.Invalidate();
      break;
    case WM_MENUCHAR:
      return MAKELRESULT(0, MNC_CLOSE);
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the window takes the size Windows suggests for
      // it there (full screen keeps covering its screen), the picture and the overlay follow.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      if (!state->fullScreen && suggested)
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      ApplyWindowDpi(*state, LOWORD(wParam));
      return 0;
    }
    case WM_SYSCOMMAND:
      // The window has no menu bar: F10 or a lone Alt would put it into the system menu's
      // keyboard mode, which takes the next keys (the hotkeys among them) until Esc. They
      // do nothing instead; Alt+Space still opens the system menu.
      if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 0) return 0;
      break;
    case WM_ACTIVATE:
      state->active = LOWORD(wParam) != WA_INACTIVE;
      break;
    case WM_DEVICECHANGE:
      state->link->WakeSearch();  // a device came or went: a resting search looks at once
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void KeyNoticePass(MainWindow& state) {
  const uint32_t now = GetTickCount();
  char path[CapturePathBytes];
  bool saved = false;
  if (state.recorder->TakeScreenshotOutcome(path, saved))
    ShowScreenshotNotice(state.keyNotice, path, saved, now);
  if (const char* text = KeyNoticeDue(state.keyNotice, now))
    PrintOverlayText(0, KeyNoticeY(text, state.overlayHeight, KeyboardHintLines), text);
}

void ApplyTopMost(MainWindow& state) {
  SetWindowPos(state.handle, ZOrderFromSettings(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void BlankWindow(MainWindow& state) {
  state.blankWanted = true;
  state.redraw.Invalidate();  // the picture over the black at the pass after
}
