// What the settings window gives its pages: where their controls go, the fonts, the work
// budget, and the control helpers every page builds with; and the page object itself.
#pragma once
#include <windows.h>

#include <initializer_list>

#include "settings_window/page_texts.h"
#include "settings_window/page_worker_win.h"

class InputDevices;

constexpr int JoyPageIndex = 0;  // the pages in tab order: Joy, Key, Etc, Filter, Capture, PSP, Debug

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 texts go straight to the W API");
inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// What the pages have the main window do at once (the Etc page's aspect and z-order boxes);
// a null action does nothing.
struct MainWindowActions {
  void (*applyTopMost)() = nullptr;
  void (*blankWindow)() = nullptr;
};

struct SettingsFonts {
  HFONT gothic14 = nullptr;       // the Joy page's mask boxes
  HFONT gothic12 = nullptr;       // the tab control, the save button and most controls
  HFONT pGothicBold12 = nullptr;  // group boxes and the Joy page's three labels
};

// Owned by the settings window and handed to the page it shows. Main thread.
struct PageContext {
  HWND window = nullptr;  // the settings window while it exists, the controls' parent
  HINSTANCE instance = nullptr;
  SettingsFonts fonts;
  PageWorker* worker = nullptr;
  // The window closed (or was destroyed) before its page was finished: the page's remaining
  // controls are not made.
  bool buildCancelled = false;
  MainWindowActions actions;
  InputDevices* input = nullptr;  // the window's own devices, read by the Joy page
};

// Control styles the pages use.
constexpr DWORD PushButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;                 // 0x50010000
constexpr DWORD MultiLineButtonStyle = PushButtonStyle | BS_MULTILINE;                // 0x50012000
constexpr DWORD GroupBoxStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | BS_GROUPBOX;       // 0x50020007
constexpr DWORD CheckBoxStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;  // 0x50010003
constexpr DWORD MultiLineCheckBoxStyle = CheckBoxStyle | BS_MULTILINE;                 // 0x50012003
constexpr DWORD LabelStyle = WS_CHILD | WS_VISIBLE;                                    // 0x50000000
constexpr DWORD DropDownStyle =
    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;  // 0x50210003
constexpr DWORD ReadOnlyTextStyle = WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE;  // 0x50000804

// A child control of the settings window; font may be null (no WM_SETFONT). Null, and nothing
// made, once the build is cancelled.
HWND CreateControl(PageContext& context, const wchar_t* cls, const char16_t* text, DWORD style,
                   int id, int x, int y, int width, int height, HFONT font);
// Destroys the control if it exists and forgets its handle.
void DestroyControl(PageContext& context, HWND& control);
// Adds every item of the list and selects the one that shows value (or none).
void FillList(PageContext& context, HWND list, ListKind kind, int64_t value);
// Copies the list's selection into field; a list without a selection leaves it.
void ReadList(HWND list, ListKind kind, int32_t& field);
int32_t IsChecked(HWND box);
void SetChecked(HWND box, int32_t value);

// One page of the settings window: its controls and what they do. Page k owns the control
// IDs (k + 1) * 100 to (k + 1) * 100 + 99 and is told only of those.
class SettingsPage {
 public:
  virtual ~SettingsPage() = default;
  // Makes the page's controls from SettingData. False when the window closed before the page
  // was finished: what was made is destroyed again.
  bool Start(PageContext& context) {
    context_ = &context;
    Build();
    if (!context.buildCancelled) return true;
    Stop();
    return false;
  }
  // Destroys every control the page made; after a successful Start.
  virtual void Stop() = 0;
  // Any notification from one of the page's controls: the page reads that control again.
  virtual void Command(int id) = 0;

 protected:
  virtual void Build() = 0;

  HWND Control(const wchar_t* cls, const char16_t* text, DWORD style, int id, int x, int y,
               int width, int height, HFONT font) {
    return CreateControl(*context_, cls, text, style, id, x, y, width, height, font);
  }
  void Destroy(HWND& control) { DestroyControl(*context_, control); }
  void Destroy(std::initializer_list<HWND*> controls) {
    for (HWND* control : controls) DestroyControl(*context_, *control);
  }
  void Fill(HWND list, ListKind kind, int64_t value) { FillList(*context_, list, kind, value); }
  const SettingsFonts& Fonts() const { return context_->fonts; }

  PageContext* context_ = nullptr;
};
