// The settings window: a top-most window owned by the main window, with a tab control of seven
// pages. The window is made at each opening and destroyed at each closing; its pages are built
// from SettingData each time they are shown.
#include "settings_window/settings_window_win.h"

#include <commctrl.h>

#include "common/message_box.h"
#include "input/input_devices.h"
#include "input/pad_mapping.h"
#include "link/link_thread.h"
#include "settings/setting_data.h"
#include "settings_window/settings_fonts_win.h"

namespace {

constexpr wchar_t SettingsWindowClass[] = L"QuovixSettingWindow";
constexpr DWORD SettingsWindowStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU;  // 0x10C80000
constexpr int ClientWidth = 360;
constexpr int ClientHeight = 308;
constexpr int SaveButtonId = 999;

bool IsPage(int page) { return page >= 0 && page < SettingsPageCount; }

// The page that owns a control ID: page k has (k + 1) * 100 to (k + 1) * 100 + 99; -1 for
// the IDs of no page (the save button, the tab control, the dialog keys' IDOK and IDCANCEL).
int PageOfControl(int id) {
  return id >= 100 && id < (SettingsPageCount + 1) * 100 ? id / 100 - 1 : -1;
}

void PaintNow(HWND window, UINT scope) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ERASENOW | scope);
}

void DeleteFonts(SettingsFonts& fonts) {
  for (HFONT* font : {&fonts.gothic14, &fonts.gothic12, &fonts.pGothicBold12}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
}

// Wine draws the themed tab control's pane slowly (some 65 ms on a busy machine): it is painted
// in bands, each a unit of the page work.
constexpr int TabBands = 5;
constexpr int TabHeight = 270;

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

}  // namespace

bool SettingsWindow::IsOpen() const { return open_; }

// What the pad mapping is to know of this window: its devices while it is open, and whether
// the Joy page is shown.
void SettingsWindow::PublishHold() {
  PadHold hold;
  if (open_) hold.devices = &input_;
  hold.joyPageShown = open_ && shownPage_ == JoyPageIndex;
  hold.status = {ShowJoyStatus, this};
  hold.lastStatus = joyPage_.LastStatus();
  hold_ = hold;
}

void SettingsWindow::ShowPage(int page) {
  shownPage_ = page;
  PublishHold();
}

SettingsPage* SettingsWindow::Shown() const {
  return IsPage(shownPage_) ? pages_[shownPage_] : nullptr;
}

// The window is gone or closing: a page being built or painted goes no further.
bool SettingsWindow::Halted() const { return context_.buildCancelled || !context_.window; }

// While a page is taken down and built the window does not draw (WM_SETREDRAW): a page that
// drew each control as it came and then again after the page's closing invalidation would
// paint every control twice, the second time all in one pass. Each control is painted once
// afterwards instead, one a unit of the page work.
void SettingsWindow::SetPageRedraw(bool on) {
  if (redrawOff_ == !on || !context_.window) return;
  SendMessageW(context_.window, WM_SETREDRAW, on ? TRUE : FALSE, 0);
  redrawOff_ = !on;
}

void SettingsWindow::PaintTabStepwise() {
  for (int band = 0; band < TabBands; band++) {
    worker_.Spend();
    if (Halted()) return;
    const RECT r = {0, band * TabHeight / TabBands, 350, (band + 1) * TabHeight / TabBands};
    RedrawWindow(tabControl_, &r, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ERASENOW | RDW_NOCHILDREN);
  }
}

// The window's background and the tab control when a page went away (its controls are still
// on the screen), then the page's controls.
void SettingsWindow::PaintPageStepwise(bool pageWentAway) {
  if (pageWentAway) {
    worker_.Spend();
    if (Halted()) return;
    PaintNow(context_.window, RDW_NOCHILDREN);
    PaintTabStepwise();
  }
  PageChildren list;
  list.count = 0;
  if (Halted()) return;
  EnumChildWindows(context_.window, NoteChild, reinterpret_cast<LPARAM>(&list));
  for (int i = 0; i < list.count; i++) {
    if (list.children[i] == tabControl_) continue;
    worker_.Spend();
    if (Halted()) return;
    PaintNow(list.children[i], RDW_ALLCHILDREN);  // a control gone meanwhile is a no-op
  }
}

void SettingsWindow::CreateSaveButton() {
  saveButton_ = CreateControl(context_, L"BUTTON", SaveButtonText, MultiLineButtonStyle,
                              SaveButtonId, 267, 282, 88, 21, context_.fonts.gothic12);
}

// The page shown, and the save button made after it, destroyed in the order they were made.
void SettingsWindow::StopPage() {
  SettingsPage* page = Shown();
  if (!page) return;
  page->Stop();
  DestroyControl(context_, saveButton_);
  ShowPage(-1);
}

void SettingsWindow::SwitchPage() {
  SetPageRedraw(false);
  const bool pageWentAway = Shown() != nullptr;
  StopPage();
  ShowPage(int(SendMessageW(tabControl_, TCM_GETCURSEL, 0, 0)));
  if (SettingsPage* page = Shown()) {
    if (!page->Start(context_)) {  // closed meanwhile: hidden, and drawn no more
      ShowPage(-1);
      return;
    }
    CreateSaveButton();
    InvalidateRect(context_.window, nullptr, TRUE);
  }
  if (Halted()) return;
  SetPageRedraw(true);
  PaintPageStepwise(pageWentAway);
}

// The opened window on the screen, its background at once and its tab control in bands
// (left out of what the next pass would paint whole); the page follows, built with drawing
// off.
void SettingsWindow::ShowOpenedWindow() {
  worker_.Spend();
  if (Halted()) return;
  ShowWindow(context_.window, SW_SHOW);
  ValidateRect(tabControl_, nullptr);
  PaintNow(context_.window, RDW_NOCHILDREN);
  PaintTabStepwise();
}

void SettingsWindow::RunPageWork(void* self) { static_cast<SettingsWindow*>(self)->RunPageWork(); }

// The page worker's work: the page switches and the take-down asked for, until none is left.
void SettingsWindow::RunPageWork() {
  for (;;) {
    if (closeWanted_) {
      closeWanted_ = false;
      StopPage();
      // hidden, and only the tab control is left in it
      if (context_.window) DestroyWindow(context_.window);
      continue;
    }
    if (showWanted_) {
      showWanted_ = false;
      if (context_.window && IsOpen()) ShowOpenedWindow();
      continue;
    }
    if (switchWanted_) {
      switchWanted_ = false;
      if (context_.window && IsOpen()) SwitchPage();
      continue;
    }
    return;
  }
}

void SettingsWindow::CreateTabControl() {
  tabControl_ = CreateWindowExW(0, WC_TABCONTROLW, L"",
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 5, 5, 350,
                                270, context_.window, nullptr, instance_, nullptr);
  SendMessageW(tabControl_, WM_SETFONT, WPARAM(context_.fonts.gothic12), 0);
  for (int i = 0; i < SettingsPageCount; i++) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(Wide(SettingsTabTexts[i]));
    SendMessageW(tabControl_, TCM_INSERTITEMW, WPARAM(i), LPARAM(&item));
  }
}

void SettingsWindow::OnCommand(int id) {
  // A control's command acts on a whole page: one half built or half taken down is finished
  // first (a control's own notifications while it is made come from the work itself, for
  // which this does nothing). The status box's changes are the main loop writing it, nobody's
  // act.
  if (id != JoyStatusBoxId) worker_.Finish();
  // Only the page shown has controls; a notification still queued from a page taken down
  // finds no page.
  const int page = PageOfControl(id);
  if (IsPage(page) && page == shownPage_) pages_[page]->Command(id);
  // A hello while the window is open sends what the pages hold now.
  link_->PublishOptions(LinkOptionsOf(SettingData));
  // A failed save must not pass for a good one: the user hears of it once per press.
  if (id == SaveButtonId && !SaveSettings()) ShowMessageBox(SettingSaveErrorText);
}

// The main window enabled and on top again, the PSP told the settings, the Joy page's devices
// released; a page still being built makes nothing more.
void SettingsWindow::Closed() {
  EnableWindow(mainWindow_, TRUE);
  BringWindowToTop(mainWindow_);
  link_->SendSettings();
  open_ = false;
  PublishHold();
  input_.Release();
  context_.buildCancelled = true;
}

LRESULT CALLBACK SettingsWindow::WndProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<SettingsWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(window, message, wParam, lParam);
}

LRESULT SettingsWindow::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  input_.HandleMessage(message, wParam);
  if (ErrorReason why; input_.TakeJoystickFault(why)) ShowErrorBox(why);
  switch (message) {
    case WM_CREATE:
      context_.window = window;
      CreateTabControl();
      switchWanted_ = true;  // the first page is built over the next passes
      worker_.Wake();
      break;
    case WM_NOTIFY:
      if (lParam && reinterpret_cast<NMHDR*>(lParam)->code == UINT(TCN_SELCHANGE)) {
        switchWanted_ = true;
        worker_.Wake();
      }
      break;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      break;
    case WM_CLOSE:
      if (!IsOpen()) return 0;  // closing already
      Closed();
      SetPageRedraw(true);  // else the window would not count as shown, nor be hidden
      // Off the screen at once; its controls are destroyed a few a pass and the window
      // after them (RunPageWork), which the default processing would do in one step.
      ShowWindow(window, SW_HIDE);
      closeWanted_ = true;
      worker_.Wake();
      return 0;
    case WM_DESTROY:
      // Also when the main window is destroyed while this one is open (an owned window goes
      // with its owner): closed as the close box would, and the page's controls destroyed now;
      // a page half built or half taken down makes nothing more and destroys nothing twice.
      if (IsOpen()) Closed();
      StopPage();
      break;
    case WM_NCDESTROY:
      context_.window = nullptr;
      tabControl_ = nullptr;
      saveButton_ = nullptr;
      redrawOff_ = false;
      showWanted_ = false;
      switchWanted_ = false;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void SettingsWindow::Open() {
  worker_.Finish();  // the window closed last is taken down first
  RECT outer = {};
  GetWindowRect(mainWindow_, &outer);
  RECT size = {0, 0, ClientWidth, ClientHeight};
  AdjustWindowRect(&size, SettingsWindowStyle, FALSE);
  context_.buildCancelled = false;
  // Created hidden, already top-most and at its final size, and shown only once the main
  // window is disabled: nobody sees the window at a passing size or over an enabled owner.
  // Owned by the main window: activating the main window brings it forward, and it goes
  // when the main window goes.
  HWND window = CreateWindowExW(WS_EX_TOPMOST, SettingsWindowClass, Wide(SettingsWindowTitle),
                                SettingsWindowStyle & ~WS_VISIBLE, outer.left + 50,
                                outer.top + 50, size.right - size.left, size.bottom - size.top,
                                mainWindow_, nullptr, instance_, this);
  if (!window) return;  // nothing opened: the main window stays enabled and the pad live
  // Without its devices the Joy page reads no joystick; the window works all the same.
  if (ErrorReason why; !input_.Init(window, false, why) || input_.TakeJoystickFault(why))
    ShowErrorBox(why);
  EnableWindow(mainWindow_, FALSE);
  open_ = true;
  PublishHold();
  // Shown and painted by the page work, before the first page (asked for by WM_CREATE).
  showWanted_ = true;
  worker_.Wake();
}

void SettingsWindow::ShowJoyStatus(void* self, const char* text) {
  auto& settings = *static_cast<SettingsWindow*>(self);
  if (settings.shownPage_ == JoyPageIndex) settings.joyPage_.ShowStatus(text);
}

bool SettingsWindow::Start(HWND mainWindow, HINSTANCE instance, const MainWindowActions& actions,
                           Link& link) {
  mainWindow_ = mainWindow;
  link_ = &link;
  instance_ = instance;
  context_ = PageContext{};
  context_.instance = instance;
  context_.worker = &worker_;
  context_.actions = actions;
  context_.input = &input_;
  context_.fonts.gothic14 = CreateJapaneseFont(14, FW_NORMAL, GothicFace);
  context_.fonts.gothic12 = CreateJapaneseFont(12, FW_NORMAL, GothicFace);
  context_.fonts.pGothicBold12 = CreateJapaneseFont(12, FW_BOLD, PGothicFace);

  // The tab control's class lives in the common-control library.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = SettingsWindowClass;
  classRegistered_ = RegisterClassW(&wc) != 0;
  if (!classRegistered_) {
    DeleteFonts(context_.fonts);
    return false;
  }
  // Without the fiber the pages are still built, each in one pass.
  worker_.Start(RunPageWork, this);
  return true;
}

void SettingsWindow::Stop() {
  if (!classRegistered_) return;  // not started, or its Start failed and released it all
  worker_.Finish();
  // Normally gone with the main window already; its WM_DESTROY does the closing.
  if (context_.window) DestroyWindow(context_.window);
  worker_.Finish();
  worker_.Stop();
  DeleteFonts(context_.fonts);
  UnregisterClassW(SettingsWindowClass, instance_);
  classRegistered_ = false;
}

bool SettingsWindow::FilterMessage(MSG* msg, bool recording) {
  if (recording) return false;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    if (IsOpen()) {
      SendMessageW(context_.window, WM_CLOSE, 0, 0);
    } else {
      Open();
    }
    return true;
  }
  if (IsOpen() && context_.window) return IsDialogMessageA(context_.window, msg) != 0;
  return false;
}
