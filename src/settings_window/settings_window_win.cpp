// The settings window: a top-most window with a tab control of seven pages, opened and
// closed with ESC. While it is open the main window is disabled and the pad state held.
#include "settings_window/settings_window_win.h"

#include <commctrl.h>

#include "capture/movie.h"
#include "common/message_box.h"
#include "input/input_devices.h"
#include "link/link_thread.h"
#include "settings/setting_data.h"
#include "settings_window/page_worker_win.h"
#include "settings_window/settings_fonts_win.h"
#include "settings_window/settings_pages_win.h"
#include "settings/settings_state.h"

HFONT fontGothic14 = nullptr;
HFONT fontGothic12 = nullptr;
HFONT fontPGothicBold12 = nullptr;

namespace {

constexpr wchar_t SettingsWindowClass[] = L"QuovixSettingWindow";
constexpr DWORD SettingsWindowStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU;  // 0x10C80000
constexpr int ClientWidth = 360;
constexpr int ClientHeight = 308;
constexpr int SaveButtonId = 999;

HWND settingsWindow = nullptr;
HWND ownerWindow = nullptr;  // the main window
Link* link = nullptr;        // where the settings commands go (the program's link)
HINSTANCE settingsInstance = nullptr;
HWND tabControl = nullptr;
HWND saveButton = nullptr;
int32_t closingSelf = 0;  // 1 while the window destroys itself on WM_CLOSE
bool classRegistered = false;  // SettingsWindowInit registered the window class

// The page work asked for (page_worker_win.h), done a few controls a pass. Main thread.
bool showWanted = false;    // the window made at ESC is to be shown and painted
bool switchWanted = false;  // the page the tab control selects is to be shown
bool closeWanted = false;   // the closed (hidden) window is to be taken down
bool buildCancelled = false;  // the window closed: a page being built makes nothing more
bool redrawOff = false;       // WM_SETREDRAW is off while a page is taken down and built

struct PageOperations {
  void (*create)(HWND, HINSTANCE);
  void (*destroy)();
  void (*command)(HWND, int, int, HWND);
};
const PageOperations Pages[SettingsPageCount] = {
    {JoyPageCreate, JoyPageDestroy, JoyPageCommand},
    {KeyPageCreate, KeyPageDestroy, KeyPageCommand},
    {EtcPageCreate, EtcPageDestroy, EtcPageCommand},
    {FilterPageCreate, FilterPageDestroy, FilterPageCommand},
    {CapturePageCreate, CapturePageDestroy, CapturePageCommand},
    {PspPageCreate, PspPageDestroy, PspPageCommand},
    {DebugPageCreate, DebugPageDestroy, DebugPageCommand},
};

bool IsPage(int page) { return page >= 0 && page < SettingsPageCount; }

// While a page is taken down and built the window does not draw (WM_SETREDRAW): a page that
// drew each control as it came and then again after the page's closing invalidation would
// paint every control twice, the second time all in one pass. Each control is painted once
// afterwards instead, one a unit of the page work.
void SetPageRedraw(HWND window, bool on) {
  if (redrawOff == !on) return;
  SendMessageW(window, WM_SETREDRAW, on ? TRUE : FALSE, 0);
  redrawOff = !on;
}

void PaintNow(HWND window, UINT scope) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ERASENOW | scope);
}

// Wine draws the themed tab control's pane slowly (some 65 ms on a busy machine): it is painted
// in bands, each a unit of the page work.
constexpr int TabBands = 5;
constexpr int TabHeight = 270;

void PaintTabStepwise() {
  for (int band = 0; band < TabBands; band++) {
    PageWorkerSpend();
    if (PageBuildCancelled()) return;
    const RECT r = {0, band * TabHeight / TabBands, 350, (band + 1) * TabHeight / TabBands};
    RedrawWindow(tabControl, &r, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ERASENOW | RDW_NOCHILDREN);
  }
}

constexpr int MaxPageChildren = 128;
struct PageChildren {
  int count;
  HWND children[MaxPageChildren];
};

BOOL CALLBACK NoteChild(HWND child, LPARAM p) {
  auto& list = *reinterpret_cast<PageChildren*>(p);
  if (list.count < MaxPageChildren) list.children[list.count++] = child;
  return TRUE;
}

// The window's background and the tab control when a page went away (its controls are still
// on the screen), then the page's controls.
void PaintPageStepwise(HWND window, bool pageWentAway) {
  if (pageWentAway) {
    PageWorkerSpend();
    PaintNow(window, RDW_NOCHILDREN);
    PaintTabStepwise();
  }
  PageChildren list;
  list.count = 0;
  EnumChildWindows(window, NoteChild, reinterpret_cast<LPARAM>(&list));
  for (int i = 0; i < list.count; i++) {
    if (list.children[i] == tabControl) continue;
    PageWorkerSpend();
    if (PageBuildCancelled()) return;
    PaintNow(list.children[i], RDW_ALLCHILDREN);  // a control gone meanwhile is a no-op
  }
}

void SwitchPage(HWND window) {
  SetPageRedraw(window, false);
  const bool pageWentAway = IsPage(currentPage);
  if (pageWentAway) Pages[currentPage].destroy();
  currentPage = int32_t(SendMessageW(tabControl, TCM_GETCURSEL, 0, 0));
  if (IsPage(currentPage)) Pages[currentPage].create(window, settingsInstance);
  if (PageBuildCancelled()) return;  // closed meanwhile: hidden, and drawn no more
  SetPageRedraw(window, true);
  PaintPageStepwise(window, pageWentAway);
}

// The opened window on the screen, its background at once and its tab control in bands
// (left out of what the next pass would paint whole); the page follows, built with drawing
// off.
void ShowOpenedWindow(HWND window) {
  PageWorkerSpend();
  ShowWindow(window, SW_SHOW);
  ValidateRect(tabControl, nullptr);
  PaintNow(window, RDW_NOCHILDREN);
  PaintTabStepwise();
}

// The page worker's work: the page switches and the take-down asked for, until none is left.
void RunPageWork() {
  for (;;) {
    if (closeWanted) {
      closeWanted = false;
      buildCancelled = false;
      if (IsPage(currentPage)) Pages[currentPage].destroy();
      currentPage = -1;
      if (settingsWindow) {
        closingSelf = 1;
        DestroyWindow(settingsWindow);  // hidden, and only the tab control is left in it
        closingSelf = 0;
      }
      continue;
    }
    if (showWanted) {
      showWanted = false;
      if (settingsWindow && settingsOpen) ShowOpenedWindow(settingsWindow);
      continue;
    }
    if (switchWanted) {
      switchWanted = false;
      if (settingsWindow && settingsOpen) SwitchPage(settingsWindow);
      continue;
    }
    return;
  }
}

void WantPageSwitch() {
  switchWanted = true;
  PageWorkerWake();
}

void CreateTabControl(HWND window) {
  tabControl = CreateWindowExW(0, WC_TABCONTROLW, L"",
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 5, 5, 350,
                               270, window, nullptr, settingsInstance, nullptr);
  SendMessageW(tabControl, WM_SETFONT, WPARAM(fontGothic12), 0);
  for (int i = 0; i < SettingsPageCount; i++) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(Wide(SettingsTabTexts[i]));
    SendMessageW(tabControl, TCM_INSERTITEMW, WPARAM(i), LPARAM(&item));
  }
}

LRESULT CALLBACK SettingsWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  settingsInput.HandleMessage(message, wParam);
  if (ErrorReason why; settingsInput.TakeJoystickFault(why)) ShowErrorBox(why);
  switch (message) {
    case WM_CREATE:
      settingsWindow = window;
      CreateTabControl(window);
      WantPageSwitch();  // the first page is built over the next passes
      break;
    case WM_NOTIFY:
      if (lParam && reinterpret_cast<NMHDR*>(lParam)->code == UINT(TCN_SELCHANGE)) {
        WantPageSwitch();
      }
      break;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // A control's command acts on a whole page: one half built or half taken down is
      // finished first (a control's own notifications while it is made come from the work
      // itself, for which this does nothing). The status box's changes are the main loop
      // writing it, nobody's act.
      if (id != JoyStatusBoxId) PageWorkerFinish();
      for (const PageOperations& page : Pages) {
        page.command(window, code, id, reinterpret_cast<HWND>(lParam));
      }
      // A hello while the window is open sends what the pages hold now.
      link->PublishOptions(LinkOptionsOf(SettingData));
      // A failed save must not pass for a good one: the user hears of it once per press.
      if (id == SaveButtonId && !SaveSettings()) ShowMessageBox(SettingSaveErrorText);
      break;
    }
    case WM_CLOSE:
      if (!settingsOpen || window != settingsWindow) return 0;  // closing already
      EnableWindow(ownerWindow, TRUE);
      BringWindowToTop(ownerWindow);
      link->SendSettings();
      settingsOpen = 0;
      settingsInput.Release();
      SetPageRedraw(window, true);  // else the window would not count as shown, nor be hidden
      // Off the screen at once; its controls are destroyed a few a pass and the window
      // after them (RunPageWork), which the default processing would do in one step.
      ShowWindow(window, SW_HIDE);
      buildCancelled = true;
      closeWanted = true;
      PageWorkerWake();
      return 0;
    case WM_DESTROY:
      if (!closingSelf) return 0;
      settingsInput.Release();
      // The controls would go with the window; destroying the page first also forgets
      // their handles, so that the next opening builds its first page from nothing.
      if (IsPage(currentPage)) Pages[currentPage].destroy();
      currentPage = -1;
      break;
    case WM_NCDESTROY:
      if (!closingSelf) return 0;
      redrawOff = false;
      settingsWindow = nullptr;
      tabControl = nullptr;
      saveButton = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void OpenSettingsWindow() {
  PageWorkerFinish();  // the window closed last is taken down first
  RECT outer = {};
  GetWindowRect(ownerWindow, &outer);
  RECT size = {0, 0, ClientWidth, ClientHeight};
  AdjustWindowRect(&size, SettingsWindowStyle, FALSE);
  // Created hidden, already top-most and at its final size, and shown only once the main
  // window is disabled: nobody sees the window at a passing size or over an enabled owner.
  HWND window = CreateWindowExW(WS_EX_TOPMOST, SettingsWindowClass, Wide(SettingsWindowTitle),
                                SettingsWindowStyle & ~WS_VISIBLE, outer.left + 50,
                                outer.top + 50, size.right - size.left, size.bottom - size.top,
                                nullptr, nullptr, settingsInstance, nullptr);
  // Without its devices the Joy page reads no joystick; the window works all the same.
  if (ErrorReason why; !settingsInput.Init(window, false, why) ||
                       settingsInput.TakeJoystickFault(why))
    ShowErrorBox(why);
  EnableWindow(ownerWindow, FALSE);
  settingsOpen = 1;
  // Shown and painted by the page work, before the first page (asked for by WM_CREATE).
  showWanted = true;
  PageWorkerWake();
}

}  // namespace

MainWindowActions mainWindowActions;

void SetMainWindowActions(const MainWindowActions& actions) { mainWindowActions = actions; }

bool SettingsWindowInit(HWND mainWindow, HINSTANCE instance, Link& programLink) {
  ownerWindow = mainWindow;
  link = &programLink;
  settingsInstance = instance;
  fontGothic14 = CreateJapaneseFont(14, FW_NORMAL, GothicFace);
  fontGothic12 = CreateJapaneseFont(12, FW_NORMAL, GothicFace);
  fontPGothicBold12 = CreateJapaneseFont(12, FW_BOLD, PGothicFace);

  // The tab control's class lives in the common-control library.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SettingsWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = SettingsWindowClass;
  classRegistered = RegisterClassW(&wc) != 0;
  // Without the fiber the pages are still built, each in one pass.
  PageWorkerInit(RunPageWork);
  return classRegistered;
}

void SettingsWindowRelease() {
  PageWorkerFinish();
  PageWorkerRelease();
  if (settingsWindow) {
    closingSelf = 1;
    DestroyWindow(settingsWindow);
    closingSelf = 0;
  }
  for (HFONT* font : {&fontGothic14, &fontGothic12, &fontPGothicBold12}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
  if (classRegistered) UnregisterClassW(SettingsWindowClass, settingsInstance);
  classRegistered = false;
}

int SettingsFilterMessage(MSG* msg) {
  if (IsRecording()) return 0;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    if (settingsOpen == 1) {
      SendMessageW(settingsWindow, WM_CLOSE, 0, 0);
    } else {
      OpenSettingsWindow();
    }
    return 1;
  }
  if (settingsOpen && settingsWindow) return IsDialogMessageA(settingsWindow, msg) ? 1 : 0;
  return 0;
}

int IsSettingsWindowOpen() { return settingsOpen; }

HWND SettingsWindowHandle() { return settingsWindow; }

void SettingsWindowPass() { PageWorkerPass(); }

bool PageBuildCancelled() { return buildCancelled; }

void CreateSaveButton(HWND window) {
  saveButton = CreateControl(window, settingsInstance, L"BUTTON", SaveButtonText,
                             MultiLineButtonStyle, SaveButtonId, 267, 282, 88, 21, fontGothic12);
}

void DestroySaveButton() { DestroyControl(saveButton); }
