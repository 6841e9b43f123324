// The program: the main window and the components WinMain owns, each with the same pair of
// verbs (Start, undone by itself when it fails; Stop, only after a successful Start), started
// in the order of AppSteps (app_win.cpp) and stopped in reverse. Main thread.
//
// What stays global, by folder, with its owner and thread (everything else is a member of
// the App below or of its components):
//   common   overlaySink (overlay_text.cpp): the way of any part's texts to the overlay's
//            list; set and cleared by the overlay component (main thread), read by any
//            thread (atomic).
//   settings SettingData: the settings record, read where it is used. Main thread (the link
//            thread reads its own copy, Link::PublishedOptions).
//   video    the conversion's CPU test (set once).
#pragma once
#include <windows.h>

#include "app/frame_pacer_win.h"
#include "app/main_window_win.h"
#include "app/notice_box_win.h"
#include "app/stats_pass_win.h"
#include "capture/recorder_win.h"
#include "capture/sound.h"
#include "input/input_devices.h"
#include "input/keyboard_hint.h"
#include "input/input_reader_win.h"
#include "link/link_thread.h"
#include "link/usb_library_win.h"
#include "settings_window/settings_window_win.h"
#include "video/presenter_win.h"
#include "video/overlay_win.h"

// The screen device, the presenter and the overlay on it, and the box of a display that
// could not be given back (shown from a thread of its own, joined at Stop). The overlay has
// a start step of its own, after the input's.
class VideoComponent {
 public:
  bool Start(MainWindow& window);
  void Stop();
  // The overlay's font and its drawing, and the way other parts' texts reach it.
  bool StartOverlay();
  void StopOverlay();
  // Once a pass, after the device's Ready: the give-up box, when the recovery gave up.
  void TellGiveUp();

  ScreenDevice screen;
  Presenter presenter;
  Overlay overlay;

 private:
  NoticeBox giveUpBox_;
};

// The main input devices (bound to the main window; they drive the PSP pad) and their
// reader, which maps every change into the pad state and hands it to the link at once.
class InputComponent {
 public:
  // link: where the pad state goes; settings: its window holds the pad while open.
  bool Start(MainWindow& window, Link& link, const SettingsWindow& settings);
  void Stop();

  InputDevices devices;  // used under the reader's lock once it runs
  InputReader reader;
  KeyboardHint hint;   // the hint for a user whose keys do nothing
};

// The PSP link on libusb0.dll. Without the library the program runs without the PSP link
// (after saying so once): that start still succeeds.
class LinkComponent {
 public:
  bool Start();
  void Stop();
  // The link thread looks for a PSP (false without the USB library: nothing can come).
  bool Searching() const { return searching_; }

  Link link;

 private:
  UsbLibrary library_;
  bool searching_ = false;  // the library loaded and the link thread started
};

struct App {
  HINSTANCE instance = nullptr;
  MainWindow window;
  LoopPacer pacer;  // started by the first pass, released after the components stopped
  StatsPass stats;  // the F2 panel: reads what the others count
  SettingsWindow settingsWindow;
  VideoComponent video;
  InputComponent input;
  LinkComponent usb;  // the link to the PSP and its USB library
  Recorder recorder{WindowsRecorderOps};  // the captures: F11, F12 and their threads
  Sound sound;  // capture with playback, its buffers handed to the recorder's WAV writer
};

// Starts the components in order; on a failure those started are stopped in reverse and
// the result is false.
bool StartApp(App& app);
// Stops every component, the last started first, then the pacer.
void StopApp(App& app);
