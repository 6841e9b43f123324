// The Etc page: keep-aspect and top-most act at once; the start-up settings below them
// are read at the next start or when the link next connects.
#include <cstdio>

#include "settings_window/settings_pages_win.h"

namespace {

enum : int {
  KeepAspectId = 300,
  TopMostId = 301,
  RestartGroupId = 310,
  StateLabelId = 311,
  StateListId = 312,
  RotateLabelId = 313,
  RotateListId = 314,
  PositionLabelId = 315,
  StartXId = 316,
  StartYId = 317,
  SizeLabelId = 318,
  WidthId = 319,
  HeightId = 320,
  DispOffId = 321,
  InactiveInputId = 322,
};
// ES_NUMBER limits typing but not pasted text or a negative start value set by the program, so the
// contents are still parsed when read.
constexpr DWORD NumberBoxStyle =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_CENTER;  // 0x50812001

// Takes at most 15 characters plus the terminator. When ParseNumberBox refuses the text, the field
// keeps its earlier value.
void ReadNumberBox(HWND box, int32_t& field) {
  char text[16];
  const int length = GetWindowTextA(box, text, sizeof text);
  int32_t value;
  if (ParseNumberBox(text, length, value)) field = value;
}

}  // namespace

// The longest int32_t, -2147483648, takes 11 characters and a terminator, so 16 are enough.
HWND EtcPage::NumberBox(int id, int x, int y, int32_t value) {
  char narrow[16];
  std::snprintf(narrow, sizeof narrow, "%d", int(value));
  char16_t text[16];
  // The digits and the minus sign are ASCII, so widening each char gives its UTF-16 form.
  for (int i = 0; i < 16; i++) text[i] = char16_t(narrow[i]);
  return Control(L"EDIT", text, NumberBoxStyle, id, x, y, 30, 16, Fonts().gothic12);
}

HWND EtcPage::CheckBox(const char16_t* text, int id, int x, int y, int width, int32_t value) {
  HWND box = Control(L"BUTTON", text, MultiLineCheckBoxStyle, id, x, y, width, 15,
                     Fonts().gothic12);
  SetChecked(box, value);
  return box;
}

// The main window changes bands on its own, and this window goes back above it, top-most.
// Owned, this window would be moved with it and the main window put just below it, which
// Wine does not count as the top-most band.
void EtcPage::ApplyTopMost(void (*applyTopMost)()) {
  HWND window = context_->window;
  // Read before the link is cleared, because it is needed to restore the same owner afterwards.
  HWND owner = GetWindow(window, GW_OWNER);
  // For a top-level window this index sets the owner, not a parent. It has to be cleared before
  // applyTopMost runs, and restored only after it.
  SetWindowLongPtrW(window, GWLP_HWNDPARENT, 0);
  applyTopMost();
  SetWindowLongPtrW(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  // Done whatever the value of SettingData.topMost, so this window ends above the main one in
  // either case. SWP_NOACTIVATE leaves the focus where it is.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void EtcPage::Build() {
  const SettingsFonts& f = Fonts();
  keepAspectBox_ = CheckBox(u"アスペクト比を保持する", KeepAspectId, 20, 40, 160,
                            SettingData.keepAspect);
  topMostBox_ = CheckBox(u"常に最前面に表示する", TopMostId, 20, 65, 160, SettingData.topMost);
  restartGroup_ = Control(L"BUTTON", u"Quovix の再起動が必要", GroupBoxStyle, RestartGroupId, 20,
                          140, 320, 120, f.pGothicBold12);
  stateLabel_ = Control(L"STATIC", u"起動時の状態", LabelStyle, StateLabelId, 30, 160, 100, 21,
                        f.gothic12);
  stateList_ = Control(L"COMBOBOX", nullptr, DropDownStyle, StateListId, 110, 156, 60, 250,
                       f.gothic12);
  Fill(stateList_, ListKind::StartState, SettingData.startState);
  rotateLabel_ = Control(L"STATIC", u"起動時の方向", LabelStyle, RotateLabelId, 190, 160, 100, 21,
                         f.gothic12);
  rotateList_ = Control(L"COMBOBOX", nullptr, DropDownStyle, RotateListId, 270, 156, 60, 250,
                        f.gothic12);
  Fill(rotateList_, ListKind::StartRotate, SettingData.startRotate);
  // The blanks between the brackets are room for the two 30-pixel boxes placed over the label at x
  // 93 and 135. Text, font and box positions have to change together.
  positionLabel_ = Control(L"STATIC", u"起動位置 (      ,      )", LabelStyle, PositionLabelId,
                           30, 185, 150, 21, f.gothic12);
  startXBox_ = NumberBox(StartXId, 93, 183, SettingData.startX);
  startYBox_ = NumberBox(StartYId, 135, 183, SettingData.startY);
  // Laid out like the position label: the boxes at x 241 and 283 cover its blanks.
  sizeLabel_ = Control(L"STATIC", u"サイズ (      ,      )", LabelStyle, SizeLabelId, 190, 185,
                       140, 21, f.gothic12);
  widthBox_ = NumberBox(WidthId, 241, 183, SettingData.startWidth);
  heightBox_ = NumberBox(HeightId, 283, 183, SettingData.startHeight);
  dispOffBox_ = CheckBox(u"画面転送ＯＦＦ状態で起動する", DispOffId, 30, 210, 190,
                         SettingData.startDispOff);
  inactiveInputBox_ = CheckBox(u"非アクティブ入力を有効にする", InactiveInputId, 30, 235, 215,
                               SettingData.inactiveInput);
}

// Also runs after a cancelled Build, when some handles are still null; Destroy skips those and
// nulls the others, so nothing is destroyed twice.
void EtcPage::Stop() {
  Destroy({&keepAspectBox_, &topMostBox_, &restartGroup_, &stateLabel_, &stateList_,
           &rotateLabel_, &rotateList_, &positionLabel_, &startXBox_, &startYBox_, &sizeLabel_,
           &widthBox_, &heightBox_, &dispOffBox_, &inactiveInputBox_});
}

// Any notification leads to reading the control again, so one that changed nothing stores the same
// value. Only the first two cases act on the main window; the others just store a setting.
void EtcPage::Command(int id) {
  const MainWindowActions& actions = context_->actions;
  switch (id) {
    case KeepAspectId:
      // Stored before the action runs, so code reached from it finds the new value. Without an
      // action the setting is still kept.
      SettingData.keepAspect = IsChecked(keepAspectBox_);
      if (actions.blankWindow) actions.blankWindow();
      break;
    case TopMostId:
      SettingData.topMost = IsChecked(topMostBox_);
      if (actions.applyTopMost) ApplyTopMost(actions.applyTopMost);
      break;
    case StateListId: ReadList(stateList_, ListKind::StartState, SettingData.startState); break;
    case RotateListId: ReadList(rotateList_, ListKind::StartRotate, SettingData.startRotate); break;
    // The box is read while it is being edited, not when it is left: typing 480 passes through 4
    // and 48, and each is stored if ParseNumberBox accepts it.
    case StartXId: ReadNumberBox(startXBox_, SettingData.startX); break;
    case StartYId: ReadNumberBox(startYBox_, SettingData.startY); break;
    case WidthId: ReadNumberBox(widthBox_, SettingData.startWidth); break;
    case HeightId: ReadNumberBox(heightBox_, SettingData.startHeight); break;
    case DispOffId: SettingData.startDispOff = IsChecked(dispOffBox_); break;
    case InactiveInputId: SettingData.inactiveInput = IsChecked(inactiveInputBox_); break;
    default: break;
  }
}
