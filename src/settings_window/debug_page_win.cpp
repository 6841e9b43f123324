// The Debug page: the debug flag sent to the PSP.
#include "settings_window/settings_pages_win.h"
#include "settings/settings_state.h"

namespace {
constexpr int DebugModeId = 700;
HWND debugModeBox;
}  // namespace

void DebugPageCreate(HWND window, HINSTANCE instance) {
  debugModeBox = CreateControl(window, instance, L"BUTTON", u"デバックモード", CheckBoxStyle,
                               DebugModeId, 20, 40, 230, 15, fontGothic12);
  SetChecked(debugModeBox, SettingData.debugMode);
  CreateSaveButton(window);
  InvalidateRect(window, nullptr, TRUE);
}

void DebugPageDestroy() {
  DestroyControl(debugModeBox);
  DestroySaveButton();
}

void DebugPageCommand(HWND, int, int id, HWND) {
  if (currentPage != DebugPage || id != DebugModeId) return;
  SettingData.debugMode = IsChecked(debugModeBox);
}
