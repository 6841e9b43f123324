// The Key page: one keyboard key per PSP button, and keyboard input on or off.
#include "settings_window/settings_pages_win.h"

namespace {
// The first three are bases with one ID per slot, 20 apart; Command finds the slot by subtracting
// KeyListId, so the ranges must not overlap.
constexpr int SlotLabelId = 200;
constexpr int SlotFrameId = 220;
constexpr int KeyListId = 240;
constexpr int EnableBoxId = 260;
}  // namespace

void KeyPage::Build() {
  const SettingsFonts& f = Fonts();
  for (int i = 0; i < PadSlotCount; i++) {
    // Ten slots to a column: slot 16 is in column 1, row 6, at offset 165, 132. That leaves the
    // lower right free for the enable box.
    const int x = 165 * (i / 10);
    const int y = 22 * (i % 10);
    slotLabels_[i] = Control(L"STATIC", PadSlotLabel(i), LabelStyle | SS_CENTER, SlotLabelId + i,
                             22 + x, 44 + y, 60, 21, f.gothic12);
    slotFrames_[i] = Control(L"BUTTON", nullptr, GroupBoxStyle, SlotFrameId + i, 22 + x, 31 + y,
                             60, 31, nullptr);
    keyLists_[i] = Control(L"COMBOBOX", nullptr, DropDownStyle, KeyListId + i, 92 + x, 41 + y, 80,
                           300, f.gothic12);
    // Disabled lists are still filled, so the assignments stay visible while keyboard input is
    // off.
    if (!SettingData.keyEnable) EnableWindow(keyLists_[i], FALSE);
    Fill(keyLists_[i], ListKind::KeyName, SettingData.keyAssign[i]);
  }
  enableBox_ = Control(L"BUTTON", u"キー入力を有効にする", CheckBoxStyle, EnableBoxId, 190, 240,
                       140, 15, f.gothic12);
  SetChecked(enableBox_, SettingData.keyEnable);
}

void KeyPage::Stop() {
  for (int i = 0; i < PadSlotCount; i++) {
    Destroy(slotLabels_[i]);
    Destroy(slotFrames_[i]);
    Destroy(keyLists_[i]);
  }
  Destroy(enableBox_);
}

void KeyPage::Command(int id) {
  if (id >= KeyListId && id < KeyListId + PadSlotCount) {
    const int slot = id - KeyListId;
    // ReadList needs a signed field, so a copy is passed. It starts with the stored key, which is
    // therefore written back unchanged when nothing is selected.
    int32_t code = int32_t(SettingData.keyAssign[slot]);
    ReadList(keyLists_[slot], ListKind::KeyName, code);
    SettingData.keyAssign[slot] = uint32_t(code);
  } else if (id == EnableBoxId) {
    SettingData.keyEnable = IsChecked(enableBox_);
    // Only the lists are switched; the assigned keys stay in SettingData and apply again when
    // input is turned back on.
    for (HWND list : keyLists_) EnableWindow(list, SettingData.keyEnable ? TRUE : FALSE);
  }
}
