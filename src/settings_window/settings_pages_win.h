// What the settings window shares with its seven pages: fonts, the save button, control
// helpers and the three operations of every page.
#pragma once
#include <windows.h>

#include <initializer_list>

#include "settings_window/page_texts.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 texts go straight to the W API");
inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// The Joy page's status box, written by the main loop (UpdateJoyStatus) whenever its text
// changes.
constexpr int JoyStatusBoxId = 168;

// The pages in tab order; the index is the tab's and currentPage's.
enum SettingsPage { JoyPage, KeyPage, EtcPage, FilterPage, CapturePage, PspPage, DebugPage };

struct MainWindowActions;
extern MainWindowActions mainWindowActions;  // set by the program (SetMainWindowActions)

extern HFONT fontGothic14;
extern HFONT fontGothic12;
extern HFONT fontPGothicBold12;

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

// A child control of the settings window; font may be null (no WM_SETFONT).
HWND CreateControl(HWND parent, HINSTANCE instance, const wchar_t* cls, const char16_t* text,
                   DWORD style, int id, int x, int y, int width, int height, HFONT font);
// Destroys the control if it exists and forgets its handle.
void DestroyControl(HWND& control);
// Adds every item of the list and selects the one that shows value (or none).
void FillList(HWND list, ListKind kind, int64_t value);
// Copies the list's selection into field; a list without a selection leaves it.
void ReadList(HWND list, ListKind kind, int32_t& field);
int32_t IsChecked(HWND box);
void SetChecked(HWND box, int32_t value);

// True while the window closes before its page was finished: the page's remaining controls
// are not made.
bool PageBuildCancelled();

void CreateSaveButton(HWND window);
void DestroySaveButton();

#define QUOVIX_PAGE_OPERATIONS(Page)                     \
  void Page##PageCreate(HWND window, HINSTANCE instance); \
  void Page##PageDestroy();                               \
  void Page##PageCommand(HWND window, int code, int id, HWND control);
QUOVIX_PAGE_OPERATIONS(Joy)
QUOVIX_PAGE_OPERATIONS(Key)
QUOVIX_PAGE_OPERATIONS(Etc)
QUOVIX_PAGE_OPERATIONS(Filter)
QUOVIX_PAGE_OPERATIONS(Capture)
QUOVIX_PAGE_OPERATIONS(Psp)
QUOVIX_PAGE_OPERATIONS(Debug)
#undef QUOVIX_PAGE_OPERATIONS

void LearnJoyButton(int slot);
void CreateGammaCommon(HWND window, HINSTANCE instance);
void CreateGammaRgb(HWND window, HINSTANCE instance);
