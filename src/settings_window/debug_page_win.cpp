// The Debug page: the debug flag sent to the PSP.
#include "settings_window/settings_pages_win.h"

namespace {
constexpr int DebugModeId = 700;
}  // namespace

void DebugPage::Build() {
  debugModeBox_ = Control(L"BUTTON", u"デバックモード", CheckBoxStyle, DebugModeId, 20, 40, 230,
                          15, Fonts().gothic12);
  SetChecked(debugModeBox_, SettingData.debugMode);
}

void DebugPage::Stop() { Destroy(debugModeBox_); }

void DebugPage::Command(int id) {
  if (id == DebugModeId) SettingData.debugMode = IsChecked(debugModeBox_);
}
