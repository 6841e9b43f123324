// The settings window (ESC): a top-most window owned by the main window, with a tab control of
// seven pages. While it is open the main window is disabled and the pad state held; the main
// loop goes on (the pages are built and taken down a few controls a pass).
#pragma once
#include <windows.h>

#include "input/input_devices.h"
#include "input/pad_mapping.h"
#include "link/link_thread.h"
#include "settings_window/page_controls_win.h"
#include "settings_window/page_worker_win.h"
#include "settings_window/settings_pages_win.h"

// Start and Stop bound the program's run. In between, each ESC (or close box) opens or closes
// the window: an opening makes the window and the page shown is started (its controls made
// from SettingData); a tab click stops that page and starts the next; the closing stops the
// page shown and destroys the window. Main thread only.
class SettingsWindow {
 public:
  SettingsWindow() = default;
  SettingsWindow(const SettingsWindow&) = delete;  // the pages' table points into it
  SettingsWindow& operator=(const SettingsWindow&) = delete;

  // For the whole run: the fonts, the window class and the page worker;
  // link: where the settings commands go (at a closing, and for the next hello). False when
  // the class cannot be registered; what was made is released again.
  bool Start(HWND mainWindow, HINSTANCE instance, const MainWindowActions& actions, Link& link);
  // Takes the window down if it exists, then releases what Start made.
  void Stop();
  // Every message the main loop takes, before it is translated and dispatched: true when it
  // was consumed (ESC opens and closes the window; while open, its dialog keys). While a
  // recording runs (recording), none is.
  bool FilterMessage(MSG* msg, bool recording);
  // Once per main-loop pass, after the messages: a few controls more of a page being built or
  // taken down.
  void Pass() { worker_.Pass(); }
  bool IsOpen() const;
  // What the pad mapping is to know of this window (its devices while it is open, the Joy
  // page's status box), for the main loop's pass.
  const PadHold& Hold() const { return hold_; }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void RunPageWork(void* self);
  static void ShowJoyStatus(void* self, const char* text);
  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  void Open();
  void Closed();  // what every closing does, by WM_CLOSE or by the window's destruction
  void PublishHold();
  void ShowPage(int page);  // -1: none
  void OnCommand(int id);
  void RunPageWork();
  SettingsPage* Shown() const;
  bool Halted() const;
  void SwitchPage();
  void StopPage();
  void CreateTabControl();
  void CreateSaveButton();
  void SetPageRedraw(bool on);
  void PaintTabStepwise();
  void PaintPageStepwise(bool pageWentAway);
  void ShowOpenedWindow();

  HWND mainWindow_ = nullptr;
  HINSTANCE instance_ = nullptr;
  Link* link_ = nullptr;  // the program's, for the run
  bool classRegistered_ = false;
  HWND tabControl_ = nullptr;
  HWND saveButton_ = nullptr;
  PageWorker worker_;
  PageContext context_;  // context_.window: the settings window while it exists
  bool open_ = false;    // from the opening until its WM_CLOSE (or its destruction)
  int shownPage_ = -1;   // the page shown or being built (tab order), or -1
  // The Joy page's live joystick display: bound to the window at each opening, released at
  // its closing. The main devices go on holding the pad state's last value meanwhile.
  InputDevices input_;
  PadHold hold_;

  JoyPage joyPage_;
  KeyPage keyPage_;
  EtcPage etcPage_;
  FilterPage filterPage_;
  CapturePage capturePage_;
  PspPage pspPage_;
  DebugPage debugPage_;
  SettingsPage* const pages_[SettingsPageCount] = {&joyPage_,     &keyPage_, &etcPage_,
                                                   &filterPage_,  &capturePage_,
                                                   &pspPage_,     &debugPage_};

  // The page work asked for (page_worker_win.h), done a few controls a pass.
  bool showWanted_ = false;    // the window made at ESC is to be shown and painted
  bool switchWanted_ = false;  // the page the tab control selects is to be shown
  bool closeWanted_ = false;   // the closed (hidden) window is to be taken down
  bool redrawOff_ = false;     // WM_SETREDRAW is off while a page is taken down and built
};
