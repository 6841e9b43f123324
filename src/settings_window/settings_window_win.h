// The settings window (ESC): a top-most window owned by the main window, with a tab control of
// seven pages. The window and every page's controls are made once, a few controls a pass
// while the window is closed (or all at once at an opening that comes first), and kept for
// the run: an opening shows the window, a tab shows its page and hides the one before, a
// closing hides the window. While it is open the main window is disabled and the pad held.
#pragma once
#include <windows.h>

#include "common/take_once.h"
#include "input/input_devices.h"
#include "input/pad_mapping.h"
#include "link/link_thread.h"
#include "settings/setting_saver.h"
#include "settings_window/joy_devices_win.h"
#include "settings_window/page_controls_win.h"

// What the pages have others do at once, each given its target: the main window's z-order
// from topMost and its blanking (the Etc page), the picture's gamma from the Filter fields.
// A null action does nothing.
struct SettingsActions {
  void* target = nullptr;
  void (*applyTopMost)(void* target) = nullptr;
  void (*blankWindow)(void* target) = nullptr;
  void (*gammaChanged)(void* target) = nullptr;
};

class SettingsWindow {
 public:
  SettingsWindow() = default;
  SettingsWindow(const SettingsWindow&) = delete;  // its window points back at it
  SettingsWindow& operator=(const SettingsWindow&) = delete;

  // For the whole run: the fonts, the window class, and the window with
  // its first page (hidden); link: where the settings commands go (at a closing, and for the
  // next hello). False when the class cannot be registered; what was made is released again.
  bool Start(HWND mainWindow, HINSTANCE instance, const SettingsActions& actions, Link& link);
  // Destroys the window if it exists, then releases what Start made.
  void Stop();
  // Every message the main loop takes, before it is translated and dispatched: true when it
  // was consumed (ESC opens and closes the window, in the next Pass; while open, its dialog
  // keys). While a recording runs (recording), none is.
  bool FilterMessage(MSG* msg, bool recording);
  // Once per main-loop pass, after the messages and the picture: the opening or closing an
  // ESC asked for, the Joy page's devices once made, a share of the painting after an opening
  // or a tab switch, and while the pages are not yet whole, a few more of their controls (a
  // page shown before its turn is built whole at once).
  void Pass();
  bool IsOpen() const { return open_; }
  // What the pad mapping is to know of this window (its devices while it is open, the Joy
  // page's status box), for the main loop's pass.
  const PadHold& Hold() const { return hold_; }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void ShowJoyStatus(void* self, const char* text);
  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  bool MakeWindow();
  void BuildSome(int64_t untilUs);
  void BuildPage(int page, int64_t untilUs);
  bool Built() const;
  void Open();
  void Closed();  // what every closing does, by WM_CLOSE or by the window's destruction
  void TakeDevices();
  void PublishHold();
  void SwitchTo(int page);
  bool IsInputFor(const MSG& msg) const;
  void TakeSwitch(MSG* input = nullptr);
  void OnCommand(int id, int code);
  void Act(PageAction action, ControlRef ref);
  // The outcome of the save button's last save, once: a sign beside the button when it was
  // written, the box when it failed.
  void TakeSaveOutcome();
  void ShowSavedSign();
  void Relayout(int32_t dpi, const RECT* suggested);
  void PaintFromStart();
  void PaintSome(int64_t untilUs);
  bool IsPage(HWND child) const;
  HWND NextToPaint(HWND cursor) const;

  HWND mainWindow_ = nullptr;
  HINSTANCE instance_ = nullptr;
  Link* link_ = nullptr;  // the program's, for the run
  SettingsActions actions_;
  SettingsFonts fonts_;  // made for dpi_
  int32_t dpi_ = 96;     // the window's DPI, which its layout and fonts are made for
  bool classRegistered_ = false;
  bool windowEnded_ = false;  // destroyed with the main window: not made again

  HWND window_ = nullptr;
  HWND tabControl_ = nullptr;
  HWND saveButton_ = nullptr;
  HWND savedSign_ = nullptr;  // "saved" beside the save button, for a few seconds
  SettingSaver saver_;  // the save button's saves, written off the main thread
  PageControls controls_;
  PageBuild builds_[SettingsPageCount];
  bool open_ = false;   // from the opening until its WM_CLOSE (or its destruction)
  bool escapeDue_ = false;  // an ESC taken: the window opens or closes in the next Pass
  int64_t escapeAtUs_ = 0;  // when it was taken
  int switchDue_ = -1;      // a tab chosen: its page is shown in the next Pass
  int shownPage_ = -1;  // the page whose controls are shown (tab order), or -1
  // Under Wine a page takes longer to paint than a pass may last (a control a millisecond or
  // two): after an opening or a tab switch the window is painted from the pass, one whole
  // paint call after another, for a share of each pass. The window's background first, then
  // the tab control, the page's window, each control shown on it, and the window's own
  // controls, the next from paintCursor_.
  enum class PaintStep { None, Background, Tab, Page, Controls, Others };
  PaintStep paintStep_ = PaintStep::None;
  HWND paintCursor_ = nullptr;
  // The Joy page's live joystick display: made on a worker at each opening and after a
  // device's arrival, taken in a pass, released at the closing. The main devices go on
  // holding the pad state's last value meanwhile.
  JoyPageDevices devices_;
  bool devicesAsked_ = false;  // the first set was asked for (in the first pass)
  TakeOnce<ErrorReason> devicesFault_;  // why a set taken reads no joystick, for the next pass
  PadHold hold_;
  char lastJoyStatus_[JoyStatusBytes] = {};  // the Joy Status as last written into its box
};
