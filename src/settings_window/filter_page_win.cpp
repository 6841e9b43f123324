// The Filter page: one gamma for all channels or one per channel; every change rebuilds
// the gamma tables, so the picture changes while the page is open.
#include "settings_window/settings_pages_win.h"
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

// BuildGammaTables takes no arguments, so the selection must be in SettingData before it is
// called. The tables are rebuilt even if the selection stayed the same.
void ReadGamma(HWND list, int32_t& field) {
  ReadList(list, ListKind::Gamma, field);
  BuildGammaTables();
}

}  // namespace

// The height of 250 is for the opened list; the closed box takes its height from the font.
HWND FilterPage::GammaList(int id, int x) {
  return Control(L"COMBOBOX", nullptr, DropDownStyle, id, x, 61, 50, 250, Fonts().gothic12);
}

// Removes whichever control set exists, so that a set is never built twice.
void FilterPage::DestroyGammaSets() {
  Destroy({&commonLabel_, &commonList_, &channelLabel_, &redList_, &greenList_, &blueList_});
}

void FilterPage::BuildGammaCommon() {
  commonLabel_ = Control(L"STATIC", u"ガンマ補正", LabelStyle, CommonLabelId, 20, 65, 120, 21,
                         Fonts().gothic12);
  commonList_ = GammaList(CommonListId, 90);
  Fill(commonList_, ListKind::Gamma, SettingData.gamma);
}

void FilterPage::BuildGammaRgb() {
  // The blanks after R, G and B are covered by the three lists. They start at x 110, 188 and 266,
  // a step of 78: 50 for the list and 28 for the gap with the next letter.
  channelLabel_ = Control(L"STATIC", u"ガンマ補正 ( R          , G          , B          )",
                          LabelStyle, ChannelLabelId, 20, 65, 320, 21, Fonts().gothic12);
  redList_ = GammaList(RedListId, 110);
  greenList_ = GammaList(GreenListId, 188);
  blueList_ = GammaList(BlueListId, 266);
  // The channel values are stored apart from the common gamma, so switching between the sets loses
  // neither.
  Fill(redList_, ListKind::Gamma, SettingData.gammaR);
  Fill(greenList_, ListKind::Gamma, SettingData.gammaG);
  Fill(blueList_, ListKind::Gamma, SettingData.gammaB);
}

void FilterPage::Build() {
  perChannelBox_ = Control(L"BUTTON", u"ガンマ補正のＲＧＢ個別設定", MultiLineCheckBoxStyle,
                           PerChannelBoxId, 20, 40, 230, 15, Fonts().gothic12);
  if (SettingData.gammaRgb) {
    BuildGammaRgb();
    SetChecked(perChannelBox_, 1);
  } else {
    BuildGammaCommon();
  }
}

void FilterPage::Stop() {
  Destroy(perChannelBox_);
  // Only one set exists at a time; the handles of the other are null and are skipped.
  DestroyGammaSets();
}

void FilterPage::Command(int id) {
  switch (id) {
    case PerChannelBoxId:
      SettingData.gammaRgb = IsChecked(perChannelBox_);
      // The old set has to go before the new one is made: both use the same row, and the common
      // list at x 90 to 140 would overlap the red one at 110.
      DestroyGammaSets();
      if (SettingData.gammaRgb) {
        BuildGammaRgb();
      } else {
        BuildGammaCommon();
      }
      // Erases the background too, so that nothing of the removed set remains between the new
      // controls.
      InvalidateRect(context_->window, nullptr, TRUE);
      // Needed although no gamma value changed, since the choice between common and per-channel
      // gamma did.
      BuildGammaTables();
      break;
    case CommonListId: ReadGamma(commonList_, SettingData.gamma); break;
    case RedListId: ReadGamma(redList_, SettingData.gammaR); break;
    case GreenListId: ReadGamma(greenList_, SettingData.gammaG); break;
    case BlueListId: ReadGamma(blueList_, SettingData.gammaB); break;
    default: break;
  }
}
