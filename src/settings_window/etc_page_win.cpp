// The Etc page: keep-aspect and top-most act at once; the start-up settings below them
// are read at the next start or when the link next connects.
#include <cstdio>

#include "settings_window/settings_window_win.h"
#include "settings_window/settings_pages_win.h"
#include "settings/settings_state.h"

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
constexpr DWORD NumberBoxStyle =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_CENTER;  // 0x50812001

HWND keepAspectBox, topMostBox, restartGroup, stateLabel, stateList, rotateLabel, rotateList;
HWND positionLabel, startXBox, startYBox, sizeLabel, widthBox, heightBox, dispOffBox;
HWND inactiveInputBox;

HWND NumberBox(HWND window, HINSTANCE instance, int id, int x, int y, int32_t value) {
  char narrow[16];
  std::snprintf(narrow, sizeof narrow, "%d", int(value));
  char16_t text[16];
  for (int i = 0; i < 16; i++) text[i] = char16_t(narrow[i]);
  return CreateControl(window, instance, L"EDIT", text, NumberBoxStyle, id, x, y, 30, 16,
                       fontGothic12);
}

HWND CheckBox(HWND window, HINSTANCE instance, const char16_t* text, int id, int x, int y, int w,
              int32_t value) {
  HWND box = CreateControl(window, instance, L"BUTTON", text, MultiLineCheckBoxStyle, id, x, y, w,
                           15, fontGothic12);
  SetChecked(box, value);
  return box;
}

void ReadNumberBox(HWND box, int32_t& field) {
  char text[16];
  const int length = GetWindowTextA(box, text, sizeof text);
  int32_t value;
  if (ParseNumberBox(text, length, value)) field = value;
}

}  // namespace

void EtcPageCreate(HWND window, HINSTANCE instance) {
  keepAspectBox = CheckBox(window, instance, u"アスペクト比を保持する", KeepAspectId, 20, 40, 160,
                           SettingData.keepAspect);
  topMostBox = CheckBox(window, instance, u"常に最前面に表示する", TopMostId, 20, 65, 160,
                        SettingData.topMost);
  restartGroup = CreateControl(window, instance, L"BUTTON", u"Quovix の再起動が必要", GroupBoxStyle,
                               RestartGroupId, 20, 140, 320, 120, fontPGothicBold12);
  stateLabel = CreateControl(window, instance, L"STATIC", u"起動時の状態", LabelStyle,
                             StateLabelId, 30, 160, 100, 21, fontGothic12);
  stateList = CreateControl(window, instance, L"COMBOBOX", nullptr, DropDownStyle, StateListId,
                            110, 156, 60, 250, fontGothic12);
  FillList(stateList, ListKind::StartState, SettingData.startState);
  rotateLabel = CreateControl(window, instance, L"STATIC", u"起動時の方向", LabelStyle,
                              RotateLabelId, 190, 160, 100, 21, fontGothic12);
  rotateList = CreateControl(window, instance, L"COMBOBOX", nullptr, DropDownStyle, RotateListId,
                             270, 156, 60, 250, fontGothic12);
  FillList(rotateList, ListKind::StartRotate, SettingData.startRotate);
  positionLabel = CreateControl(window, instance, L"STATIC", u"起動位置 (      ,      )",
                                LabelStyle, PositionLabelId, 30, 185, 150, 21, fontGothic12);
  startXBox = NumberBox(window, instance, StartXId, 93, 183, SettingData.startX);
  startYBox = NumberBox(window, instance, StartYId, 135, 183, SettingData.startY);
  sizeLabel = CreateControl(window, instance, L"STATIC", u"サイズ (      ,      )", LabelStyle,
                            SizeLabelId, 190, 185, 140, 21, fontGothic12);
  widthBox = NumberBox(window, instance, WidthId, 241, 183, SettingData.startWidth);
  heightBox = NumberBox(window, instance, HeightId, 283, 183, SettingData.startHeight);
  dispOffBox = CheckBox(window, instance, u"画面転送ＯＦＦ状態で起動する", DispOffId, 30, 210, 190,
                        SettingData.startDispOff);
  inactiveInputBox = CheckBox(window, instance, u"非アクティブ入力を有効にする", InactiveInputId,
                              30, 235, 215, SettingData.inactiveInput);
  CreateSaveButton(window);
  InvalidateRect(window, nullptr, TRUE);
}

void EtcPageDestroy() {
  for (HWND* w : {&keepAspectBox, &topMostBox, &restartGroup, &stateLabel, &stateList,
                  &rotateLabel, &rotateList, &positionLabel, &startXBox, &startYBox, &sizeLabel,
                  &widthBox, &heightBox, &dispOffBox, &inactiveInputBox}) {
    DestroyControl(*w);
  }
  DestroySaveButton();
}

void EtcPageCommand(HWND, int, int id, HWND) {
  if (currentPage != EtcPage) return;
  switch (id) {
    case KeepAspectId:
      SettingData.keepAspect = IsChecked(keepAspectBox);
      if (mainWindowActions.blankWindow) mainWindowActions.blankWindow();
      break;
    case TopMostId:
      SettingData.topMost = IsChecked(topMostBox);
      if (mainWindowActions.applyTopMost) mainWindowActions.applyTopMost();
      break;
    case StateListId: ReadList(stateList, ListKind::StartState, SettingData.startState); break;
    case RotateListId: ReadList(rotateList, ListKind::StartRotate, SettingData.startRotate); break;
    case StartXId: ReadNumberBox(startXBox, SettingData.startX); break;
    case StartYId: ReadNumberBox(startYBox, SettingData.startY); break;
    case WidthId: ReadNumberBox(widthBox, SettingData.startWidth); break;
    case HeightId: ReadNumberBox(heightBox, SettingData.startHeight); break;
    case DispOffId: SettingData.startDispOff = IsChecked(dispOffBox); break;
    case InactiveInputId: SettingData.inactiveInput = IsChecked(inactiveInputBox); break;
    default: break;
  }
}
