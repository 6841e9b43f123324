// The Capture page: what the recording hotkey records, the movie frame rate and the
// compressor, chosen with the platform's chooser.
#include "settings_window/settings_pages_win.h"

#include <vfw.h>

#include <cstddef>

#include "settings/settings_state.h"

// The stored compressor choice is the platform's COMPVARS, member for member.
static_assert(sizeof(CompVars) == sizeof(COMPVARS));
static_assert(offsetof(CompVars, fccHandler) == offsetof(COMPVARS, fccHandler));
static_assert(offsetof(CompVars, lQ) == offsetof(COMPVARS, lQ));
static_assert(offsetof(CompVars, cbState) == offsetof(COMPVARS, cbState));

namespace {

enum : int {
  AviGroupId = 500,
  AviEnableId = 501,
  AviFpsId = 502,
  CodecButtonId = 503,
  WavGroupId = 510,
  WavEnableId = 511,
};

// The captured picture as the compressor sees it: 480 x 272, 24 bits, bottom-up.
BITMAPINFOHEADER CodecInputFormat = {
    sizeof(BITMAPINFOHEADER), 480, 272, 1, 24, BI_RGB, 480 * 272 * 3, 0, 0, 0, 0};

HWND aviGroup, aviEnableBox, aviFpsList, codecButton, wavGroup, wavEnableBox;

void EnableAviControls(BOOL enable) {
  EnableWindow(aviFpsList, enable);
  EnableWindow(codecButton, enable);
}

void ChooseCompressor(HWND window) {
  auto* vars = reinterpret_cast<COMPVARS*>(&SettingData.aviCompVars);
  vars->dwFlags = ICMF_COMPVARS_VALID;  // open with the stored choice
  ICCompressorChoose(window, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, &CodecInputFormat,
                     nullptr, vars, nullptr);
  ICCompressorFree(vars);
}

}  // namespace

void CapturePageCreate(HWND window, HINSTANCE instance) {
  aviGroup = CreateControl(window, instance, L"BUTTON", u"AVI 設定", GroupBoxStyle, AviGroupId, 20,
                           35, 320, 110, fontPGothicBold12);
  aviEnableBox = CreateControl(window, instance, L"BUTTON", u"AVI キャプチャを使用する",
                               CheckBoxStyle, AviEnableId, 30, 55, 160, 15, fontGothic12);
  aviFpsList = CreateControl(window, instance, L"COMBOBOX", nullptr, DropDownStyle, AviFpsId, 30,
                             80, 70, 300, fontGothic12);
  codecButton = CreateControl(window, instance, L"BUTTON", u"Codec 設定", MultiLineButtonStyle,
                              CodecButtonId, 30, 110, 80, 21, fontGothic12);
  if (SettingData.aviEnable) {
    SetChecked(aviEnableBox, 1);
  } else {
    EnableAviControls(FALSE);
  }
  FillList(aviFpsList, ListKind::AviFps, SettingData.aviFps);
  wavGroup = CreateControl(window, instance, L"BUTTON", u"WAV 設定", GroupBoxStyle, WavGroupId, 20,
                           150, 320, 110, fontPGothicBold12);
  wavEnableBox = CreateControl(window, instance, L"BUTTON", u"WAV キャプチャを使用する",
                               CheckBoxStyle, WavEnableId, 30, 170, 160, 15, fontGothic12);
  SetChecked(wavEnableBox, SettingData.wavEnable);
  CreateSaveButton(window);
  InvalidateRect(window, nullptr, TRUE);
}

void CapturePageDestroy() {
  for (HWND* w : {&aviGroup, &aviEnableBox, &aviFpsList, &codecButton, &wavGroup, &wavEnableBox}) {
    DestroyControl(*w);
  }
  DestroySaveButton();
}

void CapturePageCommand(HWND window, int, int id, HWND) {
  if (currentPage != CapturePage) return;
  switch (id) {
    case AviEnableId:
      SettingData.aviEnable = IsChecked(aviEnableBox);
      EnableAviControls(SettingData.aviEnable ? TRUE : FALSE);
      break;
    case AviFpsId: ReadList(aviFpsList, ListKind::AviFps, SettingData.aviFps); break;
    case CodecButtonId: ChooseCompressor(window); break;
    case WavEnableId: SettingData.wavEnable = IsChecked(wavEnableBox); break;
    default: break;
  }
}
