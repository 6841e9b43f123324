#include "app/app_win.h"

#include "app/start_steps.h"
#include "capture/sound.h"
#include "common/message_box.h"
#include "common/overlay_text.h"
#include "input/pad_mapping.h"
#include "link/link_packets.h"
#include "settings/setting_data.h"
#include "settings_window/settings_window_win.h"
#include "video/device_recovery.h"
#include "video/screen_device_win.h"

bool VideoComponent::Start(MainWindow& window) {
  ErrorReason why;
  if (!screen.Init(window.handle, why)) {
    ShowErrorBox(why);
    return false;
  }
  if (!presenter.Start(screen, SettingData.startRotate, why)) {
    screen.Release();
    ShowErrorBox(why);
    return false;
  }
  return true;
}

void VideoComponent::Stop() {
  giveUpBox_.Stop();
  presenter.Stop();
  screen.Release();
}

void VideoComponent::TellGiveUp() {
  uint32_t code;
  if (!screen.TakeGiveUpNotice(code)) return;
  char text[512];
  FormatGiveUpText(text, sizeof text, code);
  giveUpBox_.Show(text);
}

bool InputComponent::Start(MainWindow& window, Link& link, const SettingsWindow& settings) {
  ErrorReason why;
  if (!devices.Init(window.handle, SettingData.inactiveInput != 0, why)) {
    ShowErrorBox(why);
    return false;
  }
  if (devices.TakeJoystickFault(why)) ShowErrorBox(why);  // that joystick stays unused
  const PadSink toLink = {
      [](void* context, const PadStateRecord& pad) {
        static_cast<Link*>(context)->PostPadChange(pad.padButtons, pad.padAnalogX,
                                                   pad.padAnalogY);
      },
      &link};
  const HoldSource held = {
      [](const void* context) { return static_cast<const SettingsWindow*>(context)->IsOpen(); },
      &settings};
  if (!reader.Start(devices, toLink, held, why)) {
    devices.Release();
    ShowErrorBox(why);
    return false;
  }
  return true;
}

void InputComponent::Stop() {
  reader.Stop();
  devices.Release();
}

bool VideoComponent::StartOverlay() {
  ErrorReason why;
  if (!overlay.Start(screen, why)) {
    ShowErrorBox(why);
    return false;
  }
  // Texts of the link (from the PSP), of the sound, the status and the notices reach the
  // overlay through this.
  SetOverlayTextSink(overlay.Sink());
  return true;
}

void VideoComponent::StopOverlay() {
  SetOverlayTextSink(nullptr);
  overlay.Stop();
}

bool LinkComponent::Start() {
  link.Reset();
  link.PublishOptions(LinkOptionsOf(SettingData));
  // Without the library the window still works: the picture stays "WAITING".
  UsbLibraryFault fault;
  if (!library_.Load(fault)) {
    char text[256];
    FormatUsbLibraryFault(fault, text, sizeof text);
    ShowMessageBox(text);
    return true;
  }
  // A thread that cannot be made ends the start-up, and says so.
  ErrorReason why;
  if (link.Start(library_.Api(), LinkTimings{}, why)) {
    searching_ = true;
    return true;
  }
  library_.Unload();
  ShowErrorBox(why);
  return false;
}

void LinkComponent::Stop() {
  link.Stop();  // returns at once when its thread never ran
  library_.Unload();
  searching_ = false;
}

namespace {

// The settings window's actions, on the App's main window and presenter.
const SettingsActions AppSettingsActions = {
    nullptr,
    [](void* app) { ApplyTopMost(static_cast<App*>(app)->window); },
    [](void* app) { BlankWindow(static_cast<App*>(app)->window); },
    [](void* app) { static_cast<App*>(app)->video.presenter.SetGamma(SettingData); },
};

// Each component makes its own records and resources. The link starts once there is
// somewhere for its frames, its pad state and its texts to go; the recorder after it, so
// that at exit the recordings are finished before the link is waited for (up to a write's
// time-out); the sound last, as it hands its buffers to the recorder.
const StartStep<App> AppSteps[] = {
    {"settings window",
     [](App& a) {
       SettingsActions actions = AppSettingsActions;
       actions.target = &a;
       return a.settingsWindow.Start(a.window.handle, a.instance, actions, a.usb.link);
     },
     [](App& a) { a.settingsWindow.Stop(); }},
    {"presenter", [](App& a) { return a.video.Start(a.window); },
     [](App& a) { a.video.Stop(); }},
    {"input", [](App& a) { return a.input.Start(a.window, a.usb.link, a.settingsWindow); },
     [](App& a) { a.input.Stop(); }},
    {"overlay", [](App& a) { return a.video.StartOverlay(); },
     [](App& a) { a.video.StopOverlay(); }},
    {"link", [](App& a) { return a.usb.Start(); }, [](App& a) { a.usb.Stop(); }},
    {"recorder",
     [](App& a) {
       ErrorReason why;
       if (a.recorder.Start(why)) return true;
       ShowErrorBox(why);  // a thread of its own could not be made
       return false;
     },
     [](App& a) { a.recorder.Stop(); }},
    // A sound device that cannot be opened shows its error on the overlay; the recorder
    // started before, and stops after.
    {"sound",
     [](App& a) {
       ErrorReason why;
       if (!a.sound.Start(why)) {
         ShowErrorBox(why);  // its devices' thread could not be made
         return false;
       }
       a.sound.SetSink(a.recorder.WavSink());
       return true;
     },
     [](App& a) {
       a.sound.Stop();
       a.sound.SetSink({});
     }},
};
constexpr size_t AppStepCount = sizeof AppSteps / sizeof AppSteps[0];

}  // namespace

bool StartApp(App& app) {
  return StartInOrder(AppSteps, AppStepCount, app);
}

void StopApp(App& app) {
  StopInReverse(AppSteps, AppStepCount, app);
  app.pacer.Release(app.usb.link);
}
