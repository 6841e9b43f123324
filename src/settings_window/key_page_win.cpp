// The Key page: one keyboard key per PSP button, and keyboard input on or off.
#include "settings_window/settings_pages_win.h"
#include "settings/settings_state.h"

namespace {

constexpr int SlotLabelId = 200;
constexpr int SlotFrameId = 220;
constexpr int KeyListId = 240;
constexpr int EnableBoxId = 260;

HWND slotLabels[PadSlotCount];
HWND slotFrames[PadSlotCount];
HWND keyLists[PadSlotCount];
HWND enableBox;

void EnableKeyLists(BOOL enable) {
  for (HWND list : keyLists) EnableWindow(list, enable);
}

}  // namespace

void KeyPageCreate(HWND window, HINSTANCE instance) {
  for (int i = 0; i < PadSlotCount; i++) {
    const int x = 165 * (i / 10);
    const int y = 22 * (i % 10);
    slotLabels[i] = CreateControl(window, instance, L"STATIC", PadSlotLabel(i),
                                  LabelStyle | SS_CENTER, SlotLabelId + i, 22 + x, 44 + y, 60, 21,
                                  fontGothic12);
    slotFrames[i] = CreateControl(window, instance, L"BUTTON", nullptr, GroupBoxStyle,
                                  SlotFrameId + i, 22 + x, 31 + y, 60, 31, nullptr);
    keyLists[i] = CreateControl(window, instance, L"COMBOBOX", nullptr, DropDownStyle,
                                KeyListId + i, 92 + x, 41 + y, 80, 300, fontGothic12);
    if (!SettingData.keyEnable) EnableWindow(keyLists[i], FALSE);
    FillList(keyLists[i], ListKind::KeyName, SettingData.keyAssign[i]);
  }
  enableBox = CreateControl(window, instance, L"BUTTON", u"キー入力を有効にする", CheckBoxStyle,
                            EnableBoxId, 190, 240, 140, 15, fontGothic12);
  SetChecked(enableBox, SettingData.keyEnable);
  CreateSaveButton(window);
  InvalidateRect(window, nullptr, TRUE);
}

void KeyPageDestroy() {
  for (int i = 0; i < PadSlotCount; i++) {
    DestroyControl(slotLabels[i]);
    DestroyControl(slotFrames[i]);
    DestroyControl(keyLists[i]);
  }
  DestroyControl(enableBox);
  DestroySaveButton();
}

void KeyPageCommand(HWND, int, int id, HWND) {
  if (currentPage != KeyPage) return;
  if (id >= KeyListId && id < KeyListId + PadSlotCount) {
    int32_t code = int32_t(SettingData.keyAssign[id - KeyListId]);
    ReadList(keyLists[id - KeyListId], ListKind::KeyName, code);
    SettingData.keyAssign[id - KeyListId] = uint32_t(code);
  } else if (id == EnableBoxId) {
    SettingData.keyEnable = IsChecked(enableBox);
    EnableKeyLists(SettingData.keyEnable ? TRUE : FALSE);
  }
}
