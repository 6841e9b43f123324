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

// Each page is a window of its own (hidden until its tab is chosen) over the tab control's
// display area, holding the page's controls: a page is shown or hidden with one call, and its
// controls' notifications go on to the settings window. The class is registered with the
// settings window's.
bool RegisterPageClass(HINSTANCE instance);
void UnregisterPageClass(HINSTANCE instance);

class PageControls : public PageHost {
 public:
  // The window the pages are made in, its DPI (the fonts are made for it), where the pages
  // lie in its client area (in its pixels), and the controls' fonts; all outlive the controls.
  void Bind(HWND window, HINSTANCE instance, const SettingsFonts* fonts, int32_t dpi,
            RECT pageArea);
  // The window's DPI changed, and the fonts and the pages' area with it: every page and
  // control made so far is placed and given its font again.
  void Relayout(int32_t dpi, RECT pageArea);
  // The window went away and its controls with it: the handles are forgotten.
  void Forget();
  HWND Handle(ControlRef ref) const;
  HWND Page(int page) const;  // the page's window, once its first control was made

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
  bool ShowsPagesWhole() const override { return true; }
  void SetPageShown(int page, bool shown) override;

 private:
  HWND MakePage(int page);

  HWND window_ = nullptr;
  HINSTANCE instance_ = nullptr;
  const SettingsFonts* fonts_ = nullptr;
  int32_t dpi_ = 96;
  RECT pageArea_ = {};
  HWND pages_[SettingsPageCount] = {};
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
                         int32_t dpi, POINT origin = {0, 0}, bool visible = false);
// Moves a control to its 96-DPI place at the DPI (less origin, the pixels of its parent's
// place) and gives it the font (none: left as is).
void PlaceControl(HWND control, Place at, HFONT font, int32_t dpi, POINT origin = {0, 0});
