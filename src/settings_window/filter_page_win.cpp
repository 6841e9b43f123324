// The Filter page: one gamma for all channels or one per channel; every change rebuilds
// the gamma tables, so the picture changes while the page is open.
#include "settings_window/settings_pages_win.h"
#include "settings/settings_state.h"
#include "video/gamma.h"

namespace {

enum : int {
  PerChannelBoxId = 400,
  CommonLabelId = 410,
  CommonListId = 411,
  ChannelLabelId = 420,
  RedListId = 421,
  GreenListId = 422,
  BlueListId = 423,
};

HINSTANCE pageInstance;
HWND perChannelBox, commonLabel, commonList, channelLabel, redList, greenList, blueList;

HWND GammaList(HWND window, HINSTANCE instance, int id, int x) {
  return CreateControl(window, instance, L"COMBOBOX", nullptr, DropDownStyle, id, x, 61, 50, 250,
                       fontGothic12);
}

// Removes whichever control set exists, so that a set is never built twice.
void DestroyGammaSets() {
  for (HWND* w : {&commonLabel, &commonList, &channelLabel, &redList, &greenList, &blueList}) {
    DestroyControl(*w);
  }
}

void ReadGamma(HWND list, int32_t& field) {
  ReadList(list, ListKind::Gamma, field);
  BuildGammaTables();
}

}  // namespace

void CreateGammaCommon(HWND window, HINSTANCE instance) {
  commonLabel = CreateControl(window, instance, L"STATIC", u"ガンマ補正", LabelStyle, CommonLabelId,
                              20, 65, 120, 21, fontGothic12);
  commonList = GammaList(window, instance, CommonListId, 90);
  FillList(commonList, ListKind::Gamma, SettingData.gamma);
}

void CreateGammaRgb(HWND window, HINSTANCE instance) {
  channelLabel = CreateControl(window, instance, L"STATIC",
                               u"ガンマ補正 ( R          , G          , B          )", LabelStyle,
                               ChannelLabelId, 20, 65, 320, 21, fontGothic12);
  redList = GammaList(window, instance, RedListId, 110);
  greenList = GammaList(window, instance, GreenListId, 188);
  blueList = GammaList(window, instance, BlueListId, 266);
  FillList(redList, ListKind::Gamma, SettingData.gammaR);
  FillList(greenList, ListKind::Gamma, SettingData.gammaG);
  FillList(blueList, ListKind::Gamma, SettingData.gammaB);
}

void FilterPageCreate(HWND window, HINSTANCE instance) {
  pageInstance = instance;
  perChannelBox = CreateControl(window, instance, L"BUTTON", u"ガンマ補正のＲＧＢ個別設定",
                                MultiLineCheckBoxStyle, PerChannelBoxId, 20, 40, 230, 15,
                                fontGothic12);
  if (SettingData.gammaRgb) {
    CreateGammaRgb(window, instance);
    SetChecked(perChannelBox, 1);
  } else {
    CreateGammaCommon(window, instance);
  }
  CreateSaveButton(window);
  InvalidateRect(window, nullptr, TRUE);
}

void FilterPageDestroy() {
  DestroyControl(perChannelBox);
  DestroyGammaSets();
  DestroySaveButton();
}

void FilterPageCommand(HWND window, int, int id, HWND) {
  if (currentPage != FilterPage) return;
  switch (id) {
    case PerChannelBoxId:
      SettingData.gammaRgb = IsChecked(perChannelBox);
      DestroyGammaSets();
      if (SettingData.gammaRgb) {
        CreateGammaRgb(window, pageInstance);
      } else {
        CreateGammaCommon(window, pageInstance);
      }
      InvalidateRect(window, nullptr, TRUE);
      BuildGammaTables();
      break;
    case CommonListId: ReadGamma(commonList, SettingData.gamma); break;
    case RedListId: ReadGamma(redList, SettingData.gammaR); break;
    case GreenListId: ReadGamma(greenList, SettingData.gammaG); break;
    case BlueListId: ReadGamma(blueList, SettingData.gammaB); break;
    default: break;
  }
}
