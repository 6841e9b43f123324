// Entry point: the App's start-up in its fixed order, the main loop, and shutdown.
#include <windows.h>
#include <mmsystem.h>

#include <memory>

#include "app/app_win.h"
#include "app/frame_pacer_win.h"
#include "app/main_window_win.h"
#include "app/redraw.h"
#include "app/stats_pass_win.h"
#include "app/window_geometry.h"
#include "capture/capture_state.h"
#include "common/dpi_scale.h"
#include "common/message_box.h"
#include "input/keyboard_hint.h"
#include "input/pad_mapping.h"
#include "settings/setting_data.h"
#include "settings_window/settings_window_win.h"
#include "video/picture_stats.h"
#include "video/screen_device_win.h"
#include "video/status_text.h"

namespace {

// Windows sleeps and ends wait time-outs on its timer's ticks, 15.6 ms apart unless a
// program asks for finer ones (and then only for itself). The short waits of a pass (the
// new-frame wait, the pacer's) are meant as 1 ms: asked for the whole run.
struct FineTimer {
  FineTimer() { timeBeginPeriod(1); }
  ~FineTimer() { timeEndPeriod(1); }
};

void PlaceWindow(MainWindow& window) {
  int32_t width, height;
  StartClientSize(SettingData.startRotate, SettingData.startWidth, SettingData.startHeight,
                  width, height);
  // The stored size is in 96-DPI pixels: the same share of the screen at every scale.
  width = ScaleForDpi(width, window.dpi);
  height = ScaleForDpi(height, window.dpi);
  const SIZE outer = FrameSizeForClient(NormalFrameStyle, width, height, window.dpi);
  const POINT at =
      StartPositionOnScreen(SettingData.startX, SettingData.startY, outer.cx, outer.cy);
  SetWindowPos(window.handle, SettingData.topMost ? HWND_TOPMOST : HWND_NOTOPMOST, at.x, at.y,
               outer.cx, outer.cy, 0);
  ShowWindow(window.handle, SettingData.startState == 2 ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  if (SettingData.startState == 1) ToggleFullScreen(window);
}

HRESULT PresentPass(const MainWindow& window, IDirect3DDevice9* device) {
  if (!SettingData.keepAspect) return device->Present(nullptr, nullptr, nullptr, nullptr);
  RECT client;
  GetClientRect(window.handle, &client);
  const PixelRect fit = AspectFitRect(client.right - client.left, client.bottom - client.top,
                                      window.backWidth, window.backHeight);
  RECT source = {0, 0, window.backWidth, window.backHeight};
  RECT dest = {fit.left, fit.top, fit.right, fit.bottom};
  return device->Present(&source, &dest, nullptr, nullptr);
}

// The newest frame to its sinks, once a pass: the presenter converts it (taken from the
// link's mailbox, which the link thread goes on filling meanwhile) and hands the capture
// copy to the recorder; the status lines, built from what the link, the presenter and the
// recorder say (and whether the link looks for a PSP: it has its USB library), go to the
// overlay. True when the picture texture took a new conversion in this pass (what is drawn
// changed).
bool HandFrameToSinks(App& app) {
  Presenter& presenter = app.video.presenter;
  Link& from = app.usb.link;
  Recorder& recorder = app.recorder;
  ScreenDevice& screen = app.video.screen;
  const PictureLink link = {from.up.load() != 0, from.dispOn.load() != 0,
                            from.mailbox.Number()};
  if (presenter.BeginPass(screen, link)) {
    const FrameView frame = from.mailbox.Take();
    app.stats.picture.Taken(frame.frames, frame.arrivedUs);
    presenter.Convert(frame, screen.Drawing(), recorder.Sink());
  }
  const bool converted = presenter.EndPass(recorder.Sink());

  StatusSnapshot status = {};
  status.linkUp = link.linkUp;
  status.linkSearching = app.usb.Searching();
  status.transferOn = link.transferOn;
  status.frameMode = from.mailbox.Mode();
  status.recording = recorder.RecordingFilesOpen();
  status.droppedFrames = recorder.DroppedMovieFrames();
  status.statsPanel = app.stats.PanelText();
  presenter.FillStatus(status);
  status.width = app.window.overlayWidth;
  status.height = app.window.overlayHeight;
  StatusLines lines;
  BuildStatusLines(status, lines);
  app.video.overlay.PrintStatus(lines);
  return converted;
}

// The picture of a pass: the new frame converted, the status and the overlay's texts, and,
// when any of it (or the window) changed, the draw and the Present. While the device is lost
// the conversion and the captures go on without drawing.
void PicturePass(App& app) {
  MainWindow& window = app.window;
  Presenter& presenter = app.video.presenter;
  ScreenDevice& screen = app.video.screen;
  const bool ready = screen.Ready();  // first: the conversion draws on what it says
  app.video.TellGiveUp();
  const bool converted = HandFrameToSinks(app);
  const bool overlayChanged = app.video.overlay.Collect();
  if (!ready) return;
  IDirect3DDevice9* device = screen.GetDevice();
  // A blanking (the Etc page's aspect box) is a pass's present of its own: the whole client
  // black, the picture still due for the next pass.
  const bool blank = window.blankWanted;
  window.blankWanted = false;
  if (!blank && !window.redraw.Due({converted, overlayChanged, screen.ResetCount()})) {
    window.redraw.Skipped();
    return;
  }
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  if (!blank) {
    device->BeginScene();
    presenter.Draw(screen);
    app.video.overlay.Draw(screen);
    device->EndScene();
  }
  const int64_t called = PacerNow();
  const HRESULT result =
      blank ? device->Present(nullptr, nullptr, nullptr, nullptr) : PresentPass(window, device);
  app.pacer.Presented(called, PacerNow());
  app.stats.Presented(SUCCEEDED(result));
  screen.PresentDone(result);
  if (!blank) window.redraw.Presented(SUCCEEDED(result), screen.ResetCount());
}

void CursorPass(App& app) {
  switch (CursorIdlePass(app.window.cursorIdle, app.settingsWindow.IsOpen())) {
    case CursorAction::Show: ShowCursor(TRUE); break;
    case CursorAction::Hide: ShowCursor(FALSE); break;
    case CursorAction::None: break;
  }
}

// Drains every pending message without waiting, one request to the window system a message
// (and one that finds none); keeps the wParam of the last one taken.
void PumpMessages(App& app, WPARAM& lastWParam) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    lastWParam = msg.wParam;
    // A quit posted by anyone ends the loop as the window's destruction does.
    if (msg.message == WM_QUIT) {
      app.window.running = 0;
      return;
    }
    if (app.settingsWindow.FilterMessage(&msg, app.recorder.IsRecording())) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  if (!previous && !RegisterMainWindowClass(instance)) return 0;
  const FineTimer fineTimer;

  // Made once for the run: the link's buffers alone are larger than a thread's stack.
  const std::unique_ptr<App> owned = std::make_unique<App>();
  App& app = *owned;
  app.instance = instance;
  MainWindow& window = app.window;

  if (LoadSettings() == SettingsLoad::OtherVersion) ShowMessageBox(SettingVersionErrorText);
  PictureSizeForRotation(SettingData.startRotate, window.sourceWidth, window.sourceHeight);

  // The window's procedure hands its messages to these from the first one.
  window.input = &app.input.reader;
  window.link = &app.usb.link;
  window.presenter = &app.video.presenter;
  window.screen = &app.video.screen;
  window.overlay = &app.video.overlay;
  window.stats = &app.stats;
  window.recorder = &app.recorder;
  window.sound = &app.sound;
  if (!CreateMainWindow(window, instance)) return 0;  // nothing is started yet
  // A window that outlives the App (a failed start leaves it to the process's end) is
  // left without it, so that a late message finds nothing of it.
  struct Unbind {
    HWND handle;
    ~Unbind() { SetWindowLongPtrA(handle, GWLP_USERDATA, 0); }
  } const unbind{window.handle};

  // Threads beside this one (docs/development.md, "Threads"): the input reader (the input);
  // each a Worker: the link thread and the command sender (the link); the movie recorder, the
  // WAV writer, the movie closer and the cut-off movies' repair (the recorder; the repair when
  // there is work); the box of a display given up (the presenter, while it is open). And
  // WinMM's callbacks (the sound). Each component's Stop ends its threads and joins them (the
  // sound's: closes its devices).
  if (!StartApp(app)) return 0;

  CreateDirectoryA(".\\Capture", nullptr);
  UpdateWindow(window.handle);
  PlaceWindow(window);

  // One pass a refresh (see frame_pacer.h): the picture when it changed, the sound, the
  // recording, the cursor and the window's messages. The pad goes to the PSP without waking
  // anything here: each change from the input reader at once, and the newest state once a
  // refresh from the command sender's own timer, for as long as the passes go on. Input
  // between two passes is pumped as it comes, without a pass.
  WPARAM exitCode = 0;
  while (window.running == 1) {
    app.stats.PassBegin(app.usb.link);
    app.usb.link.SendPadState();
    SettingsPadPass(app.settingsWindow.Hold());
    KeyboardHintPass(app.input.hint, app.input.reader.MapKeyDown(),
                     window.active && !app.settingsWindow.IsOpen(), timeGetTime(),
                     window.overlayHeight);
    KeyNoticePass(window);
    PicturePass(app);
    app.sound.Pump();
    if (ErrorReason why; !app.recorder.RecordingPass(why)) ShowErrorBox(why);  // the movie would not open
    CursorPass(app);
    PumpMessages(app, exitCode);
    app.settingsWindow.Pass();
    app.input.reader.CheckHold();
    app.stats.PassEnd(app.usb.link, app.recorder);
    while (!app.pacer.Pace(window, app.usb.link)) {
      PumpMessages(app, exitCode);
      app.input.reader.CheckHold();
    }
  }

  StopApp(app);
  return int(exitCode);
}
