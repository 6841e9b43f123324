// The PSP page: what the PSP plug-in is asked for; stored here, sent with the next
// settings command.
#include "settings_window/settings_pages_win.h"
#include "settings/settings_state.h"

namespace {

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

HWND transferLabel, transferList, saveAddrLabel, saveAddrList, saveAddr2000Label;
HWND saveAddr2000List, priorityLabel, priorityList, dispOffBox;

void Row(HWND window, HINSTANCE instance, const char16_t* text, int labelId, int labelWidth, int y,
         ListKind kind, int32_t value, HWND& label, HWND& list) {
  label = CreateControl(window, instance, L"STATIC", text, LabelStyle, labelId, 20, y, labelWidth,
                        21, fontGothic12);
  list = CreateControl(window, instance, L"COMBOBOX", nullptr, DropDownStyle, labelId + 1, 250,
                       y - 4, 85, 250, fontGothic12);
  FillList(list, kind, value);
}

}  // namespace

void PspPageCreate(HWND window, HINSTANCE instance) {
  Row(window, instance, u"画像転送方式", TransferLabelId, 190, 40, ListKind::TransferType,
      SettingData.pspTransferType, transferLabel, transferList);
  Row(window, instance, u"転送画像保存アドレス", SaveAddrLabelId, 190, 65, ListKind::SaveAddr,
      SettingData.pspSaveAddr, saveAddrLabel, saveAddrList);
  Row(window, instance, u"転送画像保存アドレス（PSP-2000専用）", SaveAddr2000LabelId, 220, 90,
      ListKind::SaveAddr2000, SettingData.pspSaveAddr2000, saveAddr2000Label, saveAddr2000List);
  Row(window, instance, u"スレッド優先順位", PriorityLabelId, 220, 115, ListKind::Priority,
      SettingData.pspPriority, priorityLabel, priorityList);
  dispOffBox = CreateControl(window, instance, L"BUTTON", u"ＰＳＰの画面表示をＯＦＦにする",
                             CheckBoxStyle, DispOffId, 20, 140, 200, 15, fontGothic12);
  SetChecked(dispOffBox, SettingData.pspDispOff);
  CreateSaveButton(window);
  InvalidateRect(window, nullptr, TRUE);
}

void PspPageDestroy() {
  for (HWND* w : {&transferLabel, &transferList, &saveAddrLabel, &saveAddrList,
                  &saveAddr2000Label, &saveAddr2000List, &priorityLabel, &priorityList,
                  &dispOffBox}) {
    DestroyControl(*w);
  }
  DestroySaveButton();
}

void PspPageCommand(HWND, int, int id, HWND) {
  if (currentPage != PspPage) return;
  switch (id) {
    case TransferListId:
      ReadList(transferList, ListKind::TransferType, SettingData.pspTransferType);
      break;
    case SaveAddrListId: ReadList(saveAddrList, ListKind::SaveAddr, SettingData.pspSaveAddr); break;
    case SaveAddr2000ListId:
      ReadList(saveAddr2000List, ListKind::SaveAddr2000, SettingData.pspSaveAddr2000);
      break;
    case PriorityListId: ReadList(priorityList, ListKind::Priority, SettingData.pspPriority); break;
    case DispOffId: SettingData.pspDispOff = IsChecked(dispOffBox); break;
    default: break;
  }
}
