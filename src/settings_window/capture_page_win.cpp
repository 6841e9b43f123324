// The Capture page: what the recording hotkey records, the movie frame rate and the
// compressor, chosen with the platform's chooser.
#include "settings_window/settings_pages_win.h"

#include <vfw.h>

#include <cstddef>

// The stored compressor choice is the platform's COMPVARS, member for member.
static_assert(sizeof(CompVars) == sizeof(COMPVARS));
// Equal sizes would not reveal members that had changed places, so offsets from three parts of the
// struct are compared too. ChooseCompressor casts one type to the other and relies on this.
static_assert(offsetof(CompVars, fccHandler) == offsetof(COMPVARS, fccHandler));
static_assert(offsetof(CompVars, lQ) == offsetof(COMPVARS, lQ));
static_assert(offsetof(CompVars, cbState) == offsetof(COMPVARS, cbState));

namespace {

// Capture is page 4 in tab order, so its IDs must stay within (4 + 1) * 100 = 500 to 599.
enum : int {
  AviGroupId = 500,
  AviEnableId = 501,
  AviFpsId = 502,
  CodecButtonId = 503,
  WavGroupId = 510,
  WavEnableId = 511,
};

}  // namespace

// The AVI check box itself is left out, so it stays usable to turn these controls on again.
void CapturePage::EnableAviControls(BOOL enable) {
  EnableWindow(aviFpsList_, enable);
  EnableWindow(codecButton_, enable);
}

// Lets the chooser edit SettingData.aviCompVars in place. A row of 480 * 3 = 1440 bytes is already
// a multiple of four, so the bitmap needs no row padding and its size is the plain product,
// 391680.
void CapturePage::ChooseCompressor() {
  // The captured picture as the compressor sees it: 480 x 272, 24 bits, bottom-up.
  BITMAPINFOHEADER input = {
      sizeof(BITMAPINFOHEADER), 480, 272, 1, 24, BI_RGB, 480 * 272 * 3, 0, 0, 0, 0};
  auto* vars = reinterpret_cast<COMPVARS*>(&SettingData.aviCompVars);
  vars->dwFlags = ICMF_COMPVARS_VALID;  // open with the stored choice
  ICCompressorChoose(context_->window, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, &input,
                     nullptr, vars, nullptr);
  // Must follow the chooser: it releases the driver handle and buffers held in the structure,
  // which outlives this call as part of SettingData.
  ICCompressorFree(vars);
}

void CapturePage::Build() {
  const SettingsFonts& f = Fonts();
  aviGroup_ = Control(L"BUTTON", u"AVI 設定", GroupBoxStyle, AviGroupId, 20, 35, 320, 110,
                      f.pGothicBold12);
  aviEnableBox_ = Control(L"BUTTON", u"AVI キャプチャを使用する", CheckBoxStyle, AviEnableId, 30,
                          55, 160, 15, f.gothic12);
  aviFpsList_ = Control(L"COMBOBOX", nullptr, DropDownStyle, AviFpsId, 30, 80, 70, 300,
                        f.gothic12);
  codecButton_ = Control(L"BUTTON", u"Codec 設定", MultiLineButtonStyle, CodecButtonId, 30, 110,
                         80, 21, f.gothic12);
  // New controls start enabled and unchecked, so each branch changes just what differs from that.
  if (SettingData.aviEnable) {
    SetChecked(aviEnableBox_, 1);
  } else {
    EnableAviControls(FALSE);
  }
  // A disabled list still takes messages, so the stored rate is shown even while AVI is off.
  Fill(aviFpsList_, ListKind::AviFps, SettingData.aviFps);
  wavGroup_ = Control(L"BUTTON", u"WAV 設定", GroupBoxStyle, WavGroupId, 20, 150, 320, 110,
                      f.pGothicBold12);
  wavEnableBox_ = Control(L"BUTTON", u"WAV キャプチャを使用する", CheckBoxStyle, WavEnableId, 30,
                          170, 160, 15, f.gothic12);
  SetChecked(wavEnableBox_, SettingData.wavEnable);
}

void CapturePage::Stop() {
  Destroy({&aviGroup_, &aviEnableBox_, &aviFpsList_, &codecButton_, &wavGroup_, &wavEnableBox_});
}

void CapturePage::Command(int id) {
  switch (id) {
    case AviEnableId:
      // The box is an automatic one and has already toggled itself, so its state is read here and
      // not flipped.
      SettingData.aviEnable = IsChecked(aviEnableBox_);
      EnableAviControls(SettingData.aviEnable ? TRUE : FALSE);
      break;
    case AviFpsId: ReadList(aviFpsList_, ListKind::AviFps, SettingData.aviFps); break;
    case CodecButtonId: ChooseCompressor(); break;
    case WavEnableId: SettingData.wavEnable = IsChecked(wavEnableBox_); break;
    default: break;
  }
}
