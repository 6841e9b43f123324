// The PSP page: what the PSP plug-in is asked for; stored here, sent with the next
// settings command.
#include "settings_window/settings_pages_win.h"

namespace {

// Each list's ID is its label's plus one, which Row relies on. All stay within 600 to 699, the
// range from which the settings window finds this page: 601 / 100 - 1 is page 5.
enum : int {
  TransferLabelId = 600,
  TransferListId = 601,
  SaveAddrLabelId = 602,
  SaveAddrListId = 603,
  SaveAddr2000LabelId = 604,
  SaveAddr2000ListId = 605,
  PriorityLabelId = 606,
  PriorityListId = 607,
  DispOffId = 608,
};

}  // namespace

// Makes one label and its list side by side. The handles go into the members through the
// references before Fill starts, so Stop can already reach a list that is still being filled.
void PspPage::Row(const char16_t* text, int labelId, int labelWidth, int y, ListKind kind,
                  int32_t value, HWND& label, HWND& list) {
  label = Control(L"STATIC", text, LabelStyle, labelId, 20, y, labelWidth, 21, Fonts().gothic12);
  // A drop-down's height includes its opened part, so 250 is not the height of the closed box.
  list = Control(L"COMBOBOX", nullptr, DropDownStyle, labelId + 1, 250, y - 4, 85, 250,
                 Fonts().gothic12);
  Fill(list, kind, value);
}

// The ListKind given for a list here must be the one Command reads it back with, or the same row
// would stand for a different value.
void PspPage::Build() {
  Row(u"画像転送方式", TransferLabelId, 190, 40, ListKind::TransferType,
      SettingData.pspTransferType, transferLabel_, transferList_);
  Row(u"転送画像保存アドレス", SaveAddrLabelId, 190, 65, ListKind::SaveAddr,
      SettingData.pspSaveAddr, saveAddrLabel_, saveAddrList_);
  Row(u"転送画像保存アドレス（PSP-2000専用）", SaveAddr2000LabelId, 220, 90,
      ListKind::SaveAddr2000, SettingData.pspSaveAddr2000, saveAddr2000Label_,
      saveAddr2000List_);
  Row(u"スレッド優先順位", PriorityLabelId, 220, 115, ListKind::Priority,
      SettingData.pspPriority, priorityLabel_, priorityList_);
  dispOffBox_ = Control(L"BUTTON", u"ＰＳＰの画面表示をＯＦＦにする", CheckBoxStyle, DispOffId,
                        20, 140, 200, 15, Fonts().gothic12);
  SetChecked(dispOffBox_, SettingData.pspDispOff);
}

// Takes the addresses of the handles, not their values. A control added to Build needs its member
// listed here as well.
void PspPage::Stop() {
  Destroy({&transferLabel_, &transferList_, &saveAddrLabel_, &saveAddrList_, &saveAddr2000Label_,
           &saveAddr2000List_, &priorityLabel_, &priorityList_, &dispOffBox_});
}

// Stores only the field of the control that reported, whatever the notification was. The label IDs
// fall through to the default and change nothing.
void PspPage::Command(int id) {
  switch (id) {
    case TransferListId:
      ReadList(transferList_, ListKind::TransferType, SettingData.pspTransferType);
      break;
    case SaveAddrListId: ReadList(saveAddrList_, ListKind::SaveAddr, SettingData.pspSaveAddr); break;
    case SaveAddr2000ListId:
      ReadList(saveAddr2000List_, ListKind::SaveAddr2000, SettingData.pspSaveAddr2000);
      break;
    case PriorityListId: ReadList(priorityList_, ListKind::Priority, SettingData.pspPriority); break;
    case DispOffId: SettingData.pspDispOff = IsChecked(dispOffBox_); break;
    default: break;
  }
}
