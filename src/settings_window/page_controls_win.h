// The settings pages' real controls: the PageHost of the settings window, which keeps every
// page's controls for the run. Main thread.
#pragma once
#include <windows.h>

#include "settings_window/page_table.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 texts go straight to the W API");
inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

struct SettingsFonts {
  HFONT gothic14 = nullptr;       // the Joy page's mask boxes
  HFONT gothic12 = nullptr;       // the tab control, the save button and most controls
  HFONT pGothicBold12 = nullptr;  // group boxes and the Joy page's three labels
};

class PageControls : public PageHost {
 public:
  // The window the controls are made in, and their fonts (made for the window's DPI); both
  // outlive the controls.
  void Bind(HWND window, HINSTANCE instance, const SettingsFonts* fonts, int32_t dpi);
  // The window's DPI changed, and the fonts with it: every control made so far is placed and
  // given its font again.
  void Relayout(int32_t dpi);
  // The window went away and its controls with it: the handles are forgotten.
  void Forget();
  HWND Handle(ControlRef ref) const;

  bool Create(ControlRef ref, const ControlSpec& spec) override;
  void AddItem(ControlRef ref, const char16_t* text) override;
  void SetSelection(ControlRef ref, int item) override;
  int Selection(ControlRef ref) override;
  void SetCheck(ControlRef ref, bool checked) override;
  bool Checked(ControlRef ref) override;
  void SetText(ControlRef ref, const char16_t* text) override;
  int Text(ControlRef ref, char* text, int size) override;
  void SetEnabled(ControlRef ref, bool enabled) override;
  void SetShown(ControlRef ref, bool shown) override;
  void BeginShowing(int count) override;
  void EndShowing() override;

 private:
  HWND window_ = nullptr;
  HINSTANCE instance_ = nullptr;
  const SettingsFonts* fonts_ = nullptr;
  int32_t dpi_ = 96;
  HWND controls_[SettingsPageCount][MaxPageControls] = {};
  // Between BeginShowing and EndShowing: the controls to show or hide, done in one step.
  bool batching_ = false;
  int pending_ = 0;
  HWND pendingControls_[MaxPageControls] = {};
  bool pendingShown_[MaxPageControls] = {};
};

// A control of the window outside the pages (the save button and its sign); hidden. Its
// place is at 96 DPI, made at the window's DPI.
HWND CreateWindowControl(HWND window, HINSTANCE instance, const wchar_t* cls,
                         const char16_t* text, DWORD style, int id, Place at, HFONT font,
                         int32_t dpi);
// Moves a control to its 96-DPI place at the DPI and gives it the font (none: left as is).
void PlaceControl(HWND control, Place at, HFONT font, int32_t dpi);
