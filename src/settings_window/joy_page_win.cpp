// The Joy page: joystick buttons learned per PSP button, the direction and analog sources,
// the analog margin, the joystick used, and its live status.
#include <cstring>

#include "input/input_devices.h"
#include "input/pad_mapping.h"
#include "settings_window/settings_pages_win.h"
#include "settings/settings_state.h"

namespace {

constexpr int LearnButtonId = 100;
constexpr int SlotFrameId = 120;
constexpr int MaskBoxId = 140;
constexpr int DirectListId = 161;
constexpr int AnalogListId = 163;
constexpr int MarginListId = 165;
constexpr int JoyListId = 166;

HWND learnButtons[PadSlotCount];
HWND slotFrames[PadSlotCount];
HWND maskBoxes[PadSlotCount];
HWND directLabel, directList, analogLabel, analogList, marginLabel, marginList;
HWND joyList, statusFrame, statusBox;

void ShowMask(int slot) {
  char text[12];
  JoyMaskText(SettingData.joyButton[slot], text);
  SetWindowTextA(maskBoxes[slot], text);
}

}  // namespace

void JoyPageCreate(HWND window, HINSTANCE instance) {
  lastJoyStatus[0] = 0;
  for (int i = 0; i < PadSlotCount; i++) {
    const int x = 113 * (i / 10);
    const int y = 22 * (i % 10);
    learnButtons[i] = CreateControl(window, instance, L"BUTTON", PadSlotLabel(i), PushButtonStyle,
                                    LearnButtonId + i, 22 + x, 40 + y, 60, 21, fontGothic12);
    slotFrames[i] = CreateControl(window, instance, L"BUTTON", nullptr, GroupBoxStyle,
                                  SlotFrameId + i, 87 + x, 31 + y, 37, 31, nullptr);
    maskBoxes[i] = CreateControl(window, instance, L"EDIT", nullptr, ReadOnlyTextStyle,
                                 MaskBoxId + i, 92 + x, 44 + y, 28, 14, fontGothic14);
    // no margins: four digits of the 14-pixel font fill the 28-pixel box exactly
    SendMessageW(maskBoxes[i], EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    ShowMask(i);
  }
  directLabel = CreateControl(window, instance, L"STATIC", u"Direct", LabelStyle, 160, 140, 199,
                              40, 21, fontPGothicBold12);
  directList = CreateControl(window, instance, L"COMBOBOX", nullptr, DropDownStyle, DirectListId,
                             187, 195, 50, 250, fontGothic12);
  analogLabel = CreateControl(window, instance, L"STATIC", u"Analog", LabelStyle, 162, 140, 221,
                              40, 21, fontPGothicBold12);
  analogList = CreateControl(window, instance, L"COMBOBOX", nullptr, DropDownStyle, AnalogListId,
                             187, 217, 50, 250, fontGothic12);
  marginLabel = CreateControl(window, instance, L"STATIC", u"Margin", LabelStyle, 164, 140, 243,
                              40, 21, fontPGothicBold12);
  marginList = CreateControl(window, instance, L"COMBOBOX", nullptr, DropDownStyle, MarginListId,
                             187, 239, 50, 250, fontGothic12);
  FillList(directList, ListKind::JoyDirect, SettingData.joyDirect);
  FillList(analogList, ListKind::JoyAnalog, SettingData.joyAnalog);
  FillList(marginList, ListKind::JoyMargin, SettingData.joyMargin);
  joyList = CreateControl(window, instance, L"COMBOBOX", nullptr, DropDownStyle, JoyListId, 255,
                          40, 80, 250, fontGothic12);
  FillList(joyList, ListKind::JoyNumber, SettingData.joyNumber);
  statusFrame = CreateControl(window, instance, L"BUTTON", u"Joy Status", GroupBoxStyle, 167, 250,
                              80, 90, 180, fontPGothicBold12);
  statusBox = CreateControl(window, instance, L"EDIT", nullptr, ReadOnlyTextStyle, JoyStatusBoxId,
                            260, 97, 75, 160, fontGothic12);
  // The page is built over several passes: a status written before the box was there must be
  // written again into the box on the next pass.
  lastJoyStatus[0] = 0;
  CreateSaveButton(window);
  InvalidateRect(window, nullptr, TRUE);
}

void JoyPageDestroy() {
  for (int i = 0; i < PadSlotCount; i++) {
    DestroyControl(learnButtons[i]);
    DestroyControl(slotFrames[i]);
    DestroyControl(maskBoxes[i]);
  }
  for (HWND* w : {&directLabel, &directList, &analogLabel, &analogList, &marginLabel,
                  &marginList, &joyList, &statusFrame, &statusBox}) {
    DestroyControl(*w);
  }
  lastJoyStatus[0] = 0;
  DestroySaveButton();
}

void JoyPageCommand(HWND, int, int id, HWND) {
  if (currentPage != JoyPage) return;
  if (id >= LearnButtonId && id < LearnButtonId + PadSlotCount) {
    LearnJoyButton(id - LearnButtonId);
    ShowMask(id - LearnButtonId);
    return;
  }
  switch (id) {
    case DirectListId: ReadList(directList, ListKind::JoyDirect, SettingData.joyDirect); break;
    case AnalogListId: ReadList(analogList, ListKind::JoyAnalog, SettingData.joyAnalog); break;
    case MarginListId: ReadList(marginList, ListKind::JoyMargin, SettingData.joyMargin); break;
    case JoyListId: ReadList(joyList, ListKind::JoyNumber, SettingData.joyNumber); break;
    default: break;
  }
}

void LearnJoyButton(int slot) {
  StoreLearnedMask(slot, settingsInput.GetJoyButtons(SettingData.joyNumber));
}

void ShowJoyStatus(const char* text) {
  if (currentPage == JoyPage && statusBox) SetWindowTextA(statusBox, text);
}
