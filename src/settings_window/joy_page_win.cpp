// The Joy page: joystick buttons learned per PSP button, the direction and analog sources,
// the analog margin, the joystick used, and its live status.
#include <cstring>

#include "input/input_devices.h"
#include "input/pad_mapping.h"
#include "settings_window/settings_pages_win.h"

namespace {
// Each base id has room for the 17 slots: 100 to 116, 120 to 136 and 140 to 156. The labels and
// lists take ids from 160 on, so a new slot must not push a range into the next.
constexpr int LearnButtonId = 100;
constexpr int SlotFrameId = 120;
constexpr int MaskBoxId = 140;
constexpr int DirectListId = 161;
constexpr int AnalogListId = 163;
constexpr int MarginListId = 165;
constexpr int JoyListId = 166;
}  // namespace

// Reads the mask back from SettingData, so a new mask has to be stored before this call.
void JoyPage::ShowMask(int slot) {
  char text[12];
  JoyMaskText(SettingData.joyButton[slot], text);
  SetWindowTextA(maskBoxes_[slot], text);
}

void JoyPage::Build() {
  lastStatus_[0] = 0;
  const SettingsFonts& f = Fonts();
  for (int i = 0; i < PadSlotCount; i++) {
    // Ten slots to a column. Slot 12 gives x = 113 and y = 44, which puts its learn button at 135,
    // 84. The right column has seven slots and its last frame ends at 31 + 132 + 31 = 194, just
    // above the Direct list at 195; an eighth slot there would run into it.
    const int x = 113 * (i / 10);
    const int y = 22 * (i % 10);
    learnButtons_[i] = Control(L"BUTTON", PadSlotLabel(i), PushButtonStyle, LearnButtonId + i,
                               22 + x, 40 + y, 60, 21, f.gothic12);
    slotFrames_[i] = Control(L"BUTTON", nullptr, GroupBoxStyle, SlotFrameId + i, 87 + x, 31 + y,
                             37, 31, nullptr);
    // Lies inside the slot's frame: 92 to 120 across within 87 to 124, and 44 to 58 down within 31
    // to 62 for slot 0.
    maskBoxes_[i] = Control(L"EDIT", nullptr, ReadOnlyTextStyle, MaskBoxId + i, 92 + x, 44 + y,
                            28, 14, f.gothic14);
    // no margins: four digits of the 14-pixel font fill the 28-pixel box exactly
    SendMessageW(maskBoxes_[i], EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    ShowMask(i);
  }
  directLabel_ = Control(L"STATIC", u"Direct", LabelStyle, 160, 140, 199, 40, 21,
                         f.pGothicBold12);
  // For a combo box the height of 250 includes the opened list, so it may reach over the controls
  // below without covering them while closed.
  directList_ = Control(L"COMBOBOX", nullptr, DropDownStyle, DirectListId, 187, 195, 50, 250,
                        f.gothic12);
  analogLabel_ = Control(L"STATIC", u"Analog", LabelStyle, 162, 140, 221, 40, 21,
                         f.pGothicBold12);
  analogList_ = Control(L"COMBOBOX", nullptr, DropDownStyle, AnalogListId, 187, 217, 50, 250,
                        f.gothic12);
  marginLabel_ = Control(L"STATIC", u"Margin", LabelStyle, 164, 140, 243, 40, 21,
                         f.pGothicBold12);
  marginList_ = Control(L"COMBOBOX", nullptr, DropDownStyle, MarginListId, 187, 239, 50, 250,
                        f.gothic12);
  // The lists are filled with the stored choices only after their controls exist.
  Fill(directList_, ListKind::JoyDirect, SettingData.joyDirect);
  Fill(analogList_, ListKind::JoyAnalog, SettingData.joyAnalog);
  Fill(marginList_, ListKind::JoyMargin, SettingData.joyMargin);
  joyList_ = Control(L"COMBOBOX", nullptr, DropDownStyle, JoyListId, 255, 40, 80, 250,
                     f.gothic12);
  Fill(joyList_, ListKind::JoyNumber, SettingData.joyNumber);
  statusFrame_ = Control(L"BUTTON", u"Joy Status", GroupBoxStyle, 167, 250, 80, 90, 180,
                         f.pGothicBold12);
  statusBox_ = Control(L"EDIT", nullptr, ReadOnlyTextStyle, JoyStatusBoxId, 260, 97, 75, 160,
                       f.gothic12);
  // The page is built over several passes: a status written before the box was there must be
  // written again into the box on the next pass.
  lastStatus_[0] = 0;
}

void JoyPage::Stop() {
  for (int i = 0; i < PadSlotCount; i++) {
    Destroy(learnButtons_[i]);
    Destroy(slotFrames_[i]);
    Destroy(maskBoxes_[i]);
  }
  Destroy({&directLabel_, &directList_, &analogLabel_, &analogList_, &marginLabel_,
           &marginList_, &joyList_, &statusFrame_, &statusBox_});
  lastStatus_[0] = 0;
}

void JoyPage::Command(int id) {
  // Learn buttons carry their slot in the id: 105 is slot 5. The upper bound keeps the frame and
  // mask ids from being taken for slots.
  if (id >= LearnButtonId && id < LearnButtonId + PadSlotCount) {
    const int slot = id - LearnButtonId;
    // Takes the buttons of the joystick chosen in joyNumber as they are at the moment of the
    // click, so they have to be held down while the learn button is pressed.
    StoreLearnedMask(slot, context_->input->GetJoyButtons(SettingData.joyNumber));
    ShowMask(slot);
    return;
  }
  switch (id) {
    case DirectListId: ReadList(directList_, ListKind::JoyDirect, SettingData.joyDirect); break;
    case AnalogListId: ReadList(analogList_, ListKind::JoyAnalog, SettingData.joyAnalog); break;
    case MarginListId: ReadList(marginList_, ListKind::JoyMargin, SettingData.joyMargin); break;
    case JoyListId: ReadList(joyList_, ListKind::JoyNumber, SettingData.joyNumber); break;
    default: break;
  }
}

void JoyPage::ShowStatus(const char* text) {
  // Before the box exists the text is dropped; the reset of lastStatus_ at the end of Build is
  // what brings it back.
  if (statusBox_) SetWindowTextA(statusBox_, text);
}
