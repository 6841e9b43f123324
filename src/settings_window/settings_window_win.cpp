#include "settings_window/settings_window_win.h"

#include <commctrl.h>
#include <dbt.h>

#include "common/dpi_scale.h"
#include "common/message_box.h"
#include "common/window_dpi_win.h"
#include "input/hot_keys.h"
#include "input/input_devices.h"
#include "input/pad_mapping.h"
#include "link/link_thread.h"
#include "settings/setting_data.h"
#include "settings_window/page_actions_win.h"
#include "settings_window/settings_fonts_win.h"

namespace {

constexpr wchar_t SettingsWindowClass[] = L"QuovixSettingWindow";
constexpr DWORD SettingsWindowStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU;  // 0x10C80000
// Sizes and places at 96 DPI; the window shows them at its monitor's DPI.
constexpr int ClientWidth = 360;
constexpr int ClientHeight = 308;
constexpr Place TabControlPlace = {5, 5, 350, 270};
constexpr Place SaveButtonPlace = {267, 282, 88, 21};
constexpr Place SavedSignPlace = {120, 286, 142, 15};
constexpr int OpeningOffset = 50;  // right of and below the main window's top-left corner
constexpr int SaveButtonId = 999;
constexpr int SavedSignId = 998;
constexpr char16_t SavedSignText[] = u"Saved to Quovix.dat";
constexpr UINT_PTR SavedSignTimer = 1;
constexpr UINT SavedSignMs = 3000;
// Narrower than the tab control's default minimum, so that all seven tabs fit its width.
constexpr int MinTabWidth = 40;
// Under Wine a control costs one to several milliseconds to make, more on a busy machine:
// while the window is closed each pass makes controls for this long, at least one.
constexpr int64_t BuildUsPerPass = 1000;
constexpr int64_t PaintUsPerPass = 5000;  // likewise for painting, while the window is open
// The longest an opening waits for the Joy page's devices (DirectInput that does not answer).
constexpr int64_t OpeningWaitUs = 3000000;

int64_t NowUs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return int64_t(counter.QuadPart / frequency.QuadPart * 1000000 +
                 counter.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

// The three faces at their pixel heights for the DPI.
SettingsFonts MakeFonts(int32_t dpi) {
  SettingsFonts fonts;
  fonts.gothic14 = CreateJapaneseFont(ScaleForDpi(14, dpi), FW_NORMAL, GothicFace);
  fonts.gothic12 = CreateJapaneseFont(ScaleForDpi(12, dpi), FW_NORMAL, GothicFace);
  fonts.pGothicBold12 = CreateJapaneseFont(ScaleForDpi(12, dpi), FW_BOLD, PGothicFace);
  return fonts;
}

// The outer size of the window whose client is ClientWidth x ClientHeight at the DPI.
SIZE WindowSizeFor(int32_t dpi) {
  RECT size = {0, 0, ScaleForDpi(ClientWidth, dpi), ScaleForDpi(ClientHeight, dpi)};
  AdjustRectForDpi(size, SettingsWindowStyle, WS_EX_TOPMOST, dpi);
  return {size.right - size.left, size.bottom - size.top};
}

void DeleteFonts(SettingsFonts& fonts) {
  for (HFONT* font : {&fonts.gothic14, &fonts.gothic12, &fonts.pGothicBold12}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
}

HWND MakeTabControl(HWND window, HINSTANCE instance, HFONT font, int32_t dpi) {
  const Place at = ScalePlace(TabControlPlace, dpi);
  HWND tab = CreateWindowExW(0, WC_TABCONTROLW, L"",
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, at.x, at.y,
                             at.width, at.height, window, nullptr, instance, nullptr);
  if (!tab) return nullptr;
  SendMessageW(tab, WM_SETFONT, WPARAM(font), 0);
  SendMessageW(tab, TCM_SETMINTABWIDTH, 0, ScaleForDpi(MinTabWidth, dpi));
  for (int i = 0; i < SettingsPageCount; i++) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(Wide(SettingsTabTexts[i]));
    SendMessageW(tab, TCM_INSERTITEMW, WPARAM(i), LPARAM(&item));
  }
  return tab;
}

// Where the pages lie: the tab control's display area (inside its frame, below its tabs),
// reaching up and left to the first control of any page so that none is cut off; in the
// window's pixels at the DPI (the tab control placed and lettered for it).
RECT PageArea(HWND window, HWND tab, int32_t dpi) {
  RECT area = {};
  GetClientRect(tab, &area);
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  MapWindowPoints(tab, window, reinterpret_cast<POINT*>(&area), 2);
  for (int page = 0; page < SettingsPageCount; page++) {
    const PageTable& table = SettingsPageTable(page);
    for (int i = 0; i < table.count; i++) {
      const Place at = ScalePlace(table.controls[i].place, dpi);
      if (at.x < area.left) area.left = at.x;
      if (at.y < area.top) area.top = at.y;
    }
  }
  return area;
}

}  // namespace

// What the pad mapping is to know of this window: its devices while it is open, and whether
// the Joy page is shown.
void SettingsWindow::PublishHold() {
  PadHold hold;
  if (open_) hold.devices = devices_.Current();
  hold.joyPageShown = open_ && shownPage_ == JoyPageIndex;
  hold.status = {ShowJoyStatus, this};
  hold.lastStatus = lastJoyStatus_;
  hold_ = hold;
}

// The window, hidden, with its tab control, save button and sign; the pages follow.
bool SettingsWindow::MakeWindow() {
  const SIZE size = WindowSizeFor(dpi_);
  // Top-most and at its final size from the start, shown only at an opening, once the main
  // window is disabled. Owned by the main window only while open (activating the main window
  // brings it forward, and it goes when the main window goes): an owned top-most window, even
  // hidden, keeps Wine from putting its owner in the top-most band (full screen, topMost).
  window_ = CreateWindowExW(WS_EX_TOPMOST, SettingsWindowClass, Wide(SettingsWindowTitle),
                            SettingsWindowStyle & ~WS_VISIBLE, 0, 0, size.cx, size.cy, nullptr,
                            nullptr, instance_, this);
  if (!window_) return false;
  tabControl_ = MakeTabControl(window_, instance_, fonts_.gothic12, dpi_);
  saveButton_ = CreateWindowControl(window_, instance_, L"BUTTON", SaveButtonText,
                                    PushButtonStyle | BS_MULTILINE, SaveButtonId,
                                    SaveButtonPlace, fonts_.gothic12, dpi_);
  savedSign_ = CreateWindowControl(window_, instance_, L"STATIC", SavedSignText,
                                   LabelStyle | SS_RIGHT, SavedSignId, SavedSignPlace,
                                   fonts_.gothic12, dpi_);
  controls_.Bind(window_, instance_, &fonts_, dpi_, PageArea(window_, tabControl_, dpi_));
  // Made for the system's DPI, which the fonts were made for; on a monitor of another DPI
  // it is laid out for that one.
  if (WindowDpi(window_) != dpi_) Relayout(WindowDpi(window_), nullptr);
  for (PageBuild& build : builds_) build = {};
  return true;
}

bool SettingsWindow::Built() const {
  for (int page = 0; page < SettingsPageCount; page++) {
    if (!PageBuilt(page, builds_[page])) return false;
  }
  return true;
}

// Builds the page until the time (0: whole), at least one step.
void SettingsWindow::BuildPage(int page, int64_t untilUs) {
  if (!window_ || PageBuilt(page, builds_[page])) return;
  while (BuildStep(controls_, page, builds_[page])) {
    if (untilUs && NowUs() >= untilUs) return;
  }
  // The page shows the record while still hidden: when its tab is chosen, little or nothing
  // is left to change.
  RefreshPage(controls_, page, SettingData, page == shownPage_);
  // The save button and then the tab control come after the page's controls in the tab
  // order. Below them all, the tab control (WS_CLIPSIBLINGS) leaves them out of its painting:
  // above them it would paint its pane over them whenever it is drawn again.
  for (HWND last : {saveButton_, tabControl_})
    SetWindowPos(last, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The pages in tab order, until the time.
void SettingsWindow::BuildSome(int64_t untilUs) {
  for (int page = 0; page < SettingsPageCount; page++) {
    BuildPage(page, untilUs);
    if (NowUs() >= untilUs) return;
  }
}

void SettingsWindow::Pass() {
  if (!classRegistered_) return;
  TakeSaveOutcome();
  if (windowEnded_) return;
  // The Joy page's devices, made ahead for the first opening once the main loop runs (a
  // start-up that fails before it makes none).
  if (window_ && !devicesAsked_) {
    devicesAsked_ = true;
    devices_.Bind(window_);
  }
  if (escapeDue_) {
    // An opening waits (a pass at a time) for the Joy page's devices still being made, so
    // that the window reads its joysticks from the moment it shows; made ahead, they are
    // ready but for the first moments of the run.
    if (!open_ && devices_.Making() && NowUs() - escapeAtUs_ < OpeningWaitUs) return;
    escapeDue_ = false;
    if (open_) {
      SendMessageW(window_, WM_CLOSE, 0, 0);
    } else {
      Open();
    }
    return;
  }
  if (switchDue_ >= 0) {
    TakeSwitch();
    return;
  }
  if (!window_) {
    MakeWindow();  // a window that cannot be made is tried again at the opening
    return;
  }
  if (open_) {
    TakeDevices();
    if (ErrorReason why; devicesFault_.Take(why)) ShowErrorBox(why);
  }
  if (open_ && paintStep_ != PaintStep::None) {
    PaintSome(NowUs() + PaintUsPerPass);
    return;
  }
  if (!Built()) BuildSome(NowUs() + BuildUsPerPass);
}

// The Joy page's devices the worker made since the last pass, if any: read from now on.
void SettingsWindow::TakeDevices() {
  bool failed = false;
  ErrorReason why = {};
  if (!devices_.Take(failed, why)) return;
  PublishHold();
  InputDevices* devices = devices_.Current();
  // Without its devices the Joy page reads no joystick; the window works all the same. Told
  // once the window shows.
  if (failed || (devices && devices->TakeJoystickFault(why))) devicesFault_.Put(why);
  // Made on the worker, they could be acquired only if the window was in the foreground then.
  if (devices && GetForegroundWindow() == window_) devices->HandleMessage(WM_ACTIVATE, WA_ACTIVE);
}

// What the window shows now is left unpainted by the system, and painted from the passes.
void SettingsWindow::PaintFromStart() {
  RedrawWindow(window_, nullptr, nullptr, RDW_VALIDATE | RDW_NOERASE | RDW_ALLCHILDREN);
  paintStep_ = PaintStep::Background;
  paintCursor_ = nullptr;
}

// Whether the child of the window is one of the pages (painted with the page's steps).
bool SettingsWindow::IsPage(HWND child) const {
  for (int page = 0; page < SettingsPageCount; page++) {
    if (child == controls_.Page(page)) return true;
  }
  return false;
}

// The next control from cursor on that is to be painted: shown, and (among the window's own
// children) neither the tab control nor a page.
HWND SettingsWindow::NextToPaint(HWND cursor) const {
  while (cursor && (!IsWindowVisible(cursor) || cursor == tabControl_ || IsPage(cursor)))
    cursor = GetWindow(cursor, GW_HWNDNEXT);
  return cursor;
}

void SettingsWindow::PaintSome(int64_t untilUs) {
  constexpr UINT Now = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ERASENOW;
  const HWND page = controls_.Page(shownPage_);
  while (paintStep_ != PaintStep::None) {
    switch (paintStep_) {
      case PaintStep::None: return;
      case PaintStep::Background:
        RedrawWindow(window_, nullptr, nullptr, Now | RDW_NOCHILDREN);
        paintStep_ = PaintStep::Tab;
        break;
      case PaintStep::Tab:
        RedrawWindow(tabControl_, nullptr, nullptr, Now);
        paintStep_ = PaintStep::Page;
        break;
      case PaintStep::Page:
        if (page) RedrawWindow(page, nullptr, nullptr, Now | RDW_NOCHILDREN);
        paintStep_ = PaintStep::Controls;
        paintCursor_ = page ? GetWindow(page, GW_CHILD) : nullptr;
        break;
      case PaintStep::Controls:
      case PaintStep::Others: {
        // In the z-order: the Key page's frames before the labels drawn over them. The
        // page's controls, then the window's own (the save button and its sign).
        HWND control = paintStep_ == PaintStep::Controls ? paintCursor_ : NextToPaint(paintCursor_);
        while (paintStep_ == PaintStep::Controls && control && !IsWindowVisible(control))
          control = GetWindow(control, GW_HWNDNEXT);
        if (!control) {
          if (paintStep_ == PaintStep::Others) {
            paintStep_ = PaintStep::None;
            return;
          }
          paintStep_ = PaintStep::Others;
          paintCursor_ = GetWindow(window_, GW_CHILD);
          break;
        }
        paintCursor_ = GetWindow(control, GW_HWNDNEXT);
        RedrawWindow(control, nullptr, nullptr, Now | RDW_ALLCHILDREN);
        break;
      }
    }
    if (NowUs() >= untilUs) return;
  }
}

// Hides the page shown and shows page with the record's values. One page's controls are
// shown or hidden with the window not drawing, and drawn once afterwards.
void SettingsWindow::SwitchTo(int page) {
  BuildPage(page, 0);  // at once, when the building has not got to it yet
  if (page == shownPage_) {
    RefreshPage(controls_, page, SettingData, true);
    return;
  }
  const bool visible = IsWindowVisible(window_) != FALSE;
  if (visible) SendMessageW(window_, WM_SETREDRAW, FALSE, 0);
  ShowPage(controls_, shownPage_, SettingData, false);
  shownPage_ = page;
  RefreshPage(controls_, page, SettingData, true);
  if (visible) {
    SendMessageW(window_, WM_SETREDRAW, TRUE, 0);
    PaintFromStart();
  }
  PublishHold();
}

// A press of a mouse button or a key for the window or one of its controls.
bool SettingsWindow::IsInputFor(const MSG& msg) const {
  const bool input = (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MBUTTONDBLCLK) ||
                     msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN ||
                     msg.message == WM_CHAR;
  return input && window_ && (msg.hwnd == window_ || IsChild(window_, msg.hwnd));
}

// The page switch a tab asked for, now. A mouse press taken for it was aimed when the page
// before was shown: it goes to what lies under it now (a control clicked at once after its
// tab is the new page's).
void SettingsWindow::TakeSwitch(MSG* input) {
  const int page = switchDue_;
  switchDue_ = -1;
  if (!open_) return;
  SwitchTo(page);
  if (!input || input->message < WM_LBUTTONDOWN || input->message > WM_MBUTTONDBLCLK) return;
  HWND under = WindowFromPoint(input->pt);
  if (!under || under == input->hwnd || (under != window_ && !IsChild(window_, under))) return;
  POINT at = input->pt;
  ScreenToClient(under, &at);
  input->hwnd = under;
  input->lParam = MAKELPARAM(at.x, at.y);
}

void SettingsWindow::ShowSavedSign() {
  if (!savedSign_) return;
  ShowWindow(savedSign_, SW_SHOWNA);
  SetTimer(window_, SavedSignTimer, SavedSignMs, nullptr);
}

void SettingsWindow::Act(PageAction action, ControlRef ref) {
  void* target = actions_.target;
  switch (action) {
    case PageAction::None: break;
    case PageAction::BlankWindow:
      if (actions_.blankWindow) actions_.blankWindow(target);
      break;
    case PageAction::ApplyTopMost:
      if (actions_.applyTopMost) KeepAboveWhileApplying(window_, actions_.applyTopMost, target);
      break;
    case PageAction::GammaChanged:
      if (actions_.gammaChanged) actions_.gammaChanged(target);
      break;
    case PageAction::ChooseCompressor: ChooseCompressor(window_, SettingData.aviCompVars); break;
    case PageAction::LearnMask: {
      const int slot = SettingsPageTable(ref.page).controls[ref.index].slot;
      InputDevices* devices = devices_.Current();
      StoreLearnedMask(slot, devices ? devices->GetJoyButtons(SettingData.joyNumber) : 0);
      RefreshField(controls_, ref.page, SlotField(&SettingRecord::joyButton, slot), SettingData);
      break;
    }
  }
}

void SettingsWindow::OnCommand(int id, int code) {
  // The status box's changes are the main loop writing it, nobody's act.
  if (id == JoyStatusBoxId) return;
  // The file is written off the main thread; the sign or the box comes with its outcome.
  if (id == SaveButtonId) saver_.RequestSave(SettingData);
  // Only the page shown is told; a notification still queued from a page hidden finds none.
  const int page = PageOfControl(id);
  if (page >= 0 && page == shownPage_) {
    ControlRef ref = {};
    Act(PageCommand(controls_, page, id, code, SettingData, ref), ref);
  }
  // A hello while the window is open sends what the pages hold now.
  link_->PublishOptions(LinkOptionsOf(SettingData));
}

void SettingsWindow::TakeSaveOutcome() {
  // A failed save must not pass for a good one: the user hears of it once per save.
  switch (saver_.TakeOutcome()) {
    case SaveOutcome::Saved: ShowSavedSign(); break;
    case SaveOutcome::Failed: ShowMessageBox(SettingSaveErrorText); break;
    case SaveOutcome::None: break;
  }
}

// The main window enabled and on top again, the PSP told the settings, the Joy page's devices
// released.
void SettingsWindow::Closed() {
  EnableWindow(mainWindow_, TRUE);
  BringWindowToTop(mainWindow_);
  link_->SendSettings();
  open_ = false;
  switchDue_ = -1;  // every opening starts on the Joy page
  PublishHold();
  devices_.Renew();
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
  // A device's arrival (while closed, a removal too: the next opening finds the joysticks
  // attached then) has the worker make the devices again; the rest (the activation) is for
  // the devices in use.
  if (message == WM_DEVICECHANGE &&
      (wParam == DBT_DEVICEARRIVAL || (!open_ && wParam == DBT_DEVICEREMOVECOMPLETE))) {
    devices_.BindAfterChange();
  } else if (InputDevices* devices = devices_.Current()) {
    devices->HandleMessage(message, wParam);
    if (ErrorReason why; devices->TakeJoystickFault(why)) ShowErrorBox(why);
  }
  switch (message) {
    case WM_NOTIFY:
      // The page follows in the pass's own turn (Pass), or before the next input for the
      // window if that comes first.
      if (open_ && lParam && reinterpret_cast<NMHDR*>(lParam)->code == UINT(TCN_SELCHANGE))
        switchDue_ = int(SendMessageW(tabControl_, TCM_GETCURSEL, 0, 0));
      break;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      break;
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      const int page = PageOfControl(id), row = FindControl(page, id);
      if (row < 0 || !SettingsPageTable(page).controls[row].seeThrough) break;
      // Over the window's own background, which the window erases beneath it.
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    case WM_DPICHANGED:
      Relayout(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_TIMER:
      if (wParam != SavedSignTimer) break;
      KillTimer(window, SavedSignTimer);
      if (savedSign_) ShowWindow(savedSign_, SW_HIDE);
      return 0;
    case WM_CLOSE:
      // Hidden, not destroyed: the window and its pages are kept for the next opening.
      if (open_) {
        paintStep_ = PaintStep::None;
        Closed();
        ShowWindow(window, SW_HIDE);
        SetWindowLongPtrW(window, GWLP_HWNDPARENT, 0);
      }
      return 0;
    case WM_DESTROY:
      // Also when the main window is destroyed while this one is open (an owned window goes
      // with its owner): closed as the close box would.
      if (open_) Closed();
      break;
    case WM_NCDESTROY:
      devices_.Release();
      window_ = nullptr;
      tabControl_ = saveButton_ = savedSign_ = nullptr;
      controls_.Forget();
      paintStep_ = PaintStep::None;
      paintCursor_ = nullptr;
      for (PageBuild& build : builds_) build = {};
      shownPage_ = -1;
      windowEnded_ = true;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void SettingsWindow::Open() {
  if (!window_ && (windowEnded_ || !MakeWindow())) return;  // the main window stays live
  SetWindowLongPtrW(window_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(mainWindow_));
  RECT outer = {};
  GetWindowRect(mainWindow_, &outer);
  const int offset = ScaleForDpi(OpeningOffset, WindowDpi(mainWindow_));
  SetWindowPos(window_, HWND_TOPMOST, outer.left + offset, outer.top + offset, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE);
  // Hidden, it was told of no monitor it moved to: beside a main window on a monitor of
  // another DPI it is laid out for that one before it shows.
  if (WindowDpi(window_) != dpi_) Relayout(WindowDpi(window_), nullptr);
  // Every opening starts on the Joy page, showing the record as it is now.
  SendMessageW(tabControl_, TCM_SETCURSEL, 0, 0);
  SwitchTo(JoyPageIndex);
  ShowWindow(saveButton_, SW_SHOWNA);
  KillTimer(window_, SavedSignTimer);
  ShowWindow(savedSign_, SW_HIDE);
  TakeDevices();  // the set made for this opening, when it is ready
  EnableWindow(mainWindow_, FALSE);
  open_ = true;
  PublishHold();
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);  // the user's ESC asked for it: it takes the keys
  PaintFromStart();
}

// Moved to a monitor of another DPI: fonts for it, every control at its place for it, and
// the window at the size Windows suggests there (none: its own size for the DPI).
void SettingsWindow::Relayout(int32_t dpi, const RECT* suggested) {
  dpi = UsableDpi(dpi);
  if (dpi != dpi_) {
    SettingsFonts old = fonts_;
    fonts_ = MakeFonts(dpi);
    dpi_ = dpi;
    PlaceControl(tabControl_, TabControlPlace, fonts_.gothic12, dpi);
    if (tabControl_) SendMessageW(tabControl_, TCM_SETMINTABWIDTH, 0, ScaleForDpi(MinTabWidth, dpi));
    PlaceControl(saveButton_, SaveButtonPlace, fonts_.gothic12, dpi);
    PlaceControl(savedSign_, SavedSignPlace, fonts_.gothic12, dpi);
    controls_.Relayout(dpi, PageArea(window_, tabControl_, dpi));
    DeleteFonts(old);  // no control holds them any more
  }
  if (suggested) {
    SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    const SIZE size = WindowSizeFor(dpi_);
    SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(window_, nullptr, TRUE);
}

void SettingsWindow::ShowJoyStatus(void* self, const char* text) {
  auto& settings = *static_cast<SettingsWindow*>(self);
  static const int statusRow = FindControl(JoyPageIndex, JoyStatusBoxId);
  if (HWND box = settings.controls_.Handle({JoyPageIndex, statusRow})) {
    SetWindowTextA(box, text);
  } else {
    settings.lastJoyStatus_[0] = 0;  // the box is not made yet: the text again next pass
  }
}

bool SettingsWindow::Start(HWND mainWindow, HINSTANCE instance, const SettingsActions& actions,
                           Link& link) {
  mainWindow_ = mainWindow;
  link_ = &link;
  instance_ = instance;
  actions_ = actions;
  windowEnded_ = false;
  dpi_ = WindowDpi(nullptr);
  fonts_ = MakeFonts(dpi_);

  if (ErrorReason why; !saver_.Start(why)) {
    why.step = SettingSaverThreadStep;
    ShowErrorBox(why);  // the save button would have nothing to write with
    DeleteFonts(fonts_);
    return false;
  }
  if (ErrorReason why; !devices_.Start(why)) {
    why.step = JoyDevicesThreadStep;
    ShowErrorBox(why);  // the Joy page would read no joystick
    saver_.Stop();
    DeleteFonts(fonts_);
    return false;
  }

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
  if (classRegistered_ && !RegisterPageClass(instance)) {
    UnregisterClassW(SettingsWindowClass, instance);
    classRegistered_ = false;
  }
  if (!classRegistered_) {
    devices_.Stop();
    saver_.Stop();
    DeleteFonts(fonts_);
    return false;
  }
  // The window and its first page before the main loop runs (and before the PSP is linked),
  // where they hold nothing: an opening that comes before the idle passes have built the
  // page shows it at once. The other pages follow a few controls a pass.
  if (MakeWindow()) BuildPage(JoyPageIndex, 0);
  return true;
}

void SettingsWindow::Stop() {
  if (!classRegistered_) return;  // not started, or its Start failed and released it all
  // Normally gone with the main window already; its WM_DESTROY does the closing.
  if (window_) DestroyWindow(window_);
  devices_.Stop();
  saver_.Stop();  // the save asked for last is written first
  DeleteFonts(fonts_);
  UnregisterClassW(SettingsWindowClass, instance_);
  UnregisterPageClass(instance_);
  classRegistered_ = false;
}

bool SettingsWindow::FilterMessage(MSG* msg, bool recording) {
  if (recording) return false;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    if (HotKeyOf(msg->message, msg->wParam, uintptr_t(msg->lParam)) != HotKey::Settings)
      return true;  // a held ESC's repeats do nothing
    // Opened or closed in this pass's turn (Pass), after its picture, not while a frame may
    // be waiting: each takes a few milliseconds under Wine. A second ESC before then undoes
    // the first.
    escapeDue_ = !escapeDue_;
    escapeAtUs_ = NowUs();
    return true;
  }
  if (switchDue_ >= 0 && IsInputFor(*msg)) TakeSwitch(msg);
  if (open_ && window_) return IsDialogMessageA(window_, msg) != 0;
  return false;
}
