// The link's commands to the PSP (declared with Link in link_thread.h): the pad state and
// the link settings.
#include "link/link_thread.h"

#include <mutex>

#include "link/link_packets.h"
#include "settings/setting_data.h"

// The settings are read here, on the main thread, when a command is posted; the pad state
// comes from the input, on its own thread. The command sender writes them later on its own
// thread. Nothing is queued while the link is down.

void Link::PublishOptions(const LinkOptions& options) {
  std::lock_guard<std::mutex> hold(optionsLock_);
  publishedOptions_ = options;
}

LinkOptions Link::PublishedOptions() {
  std::lock_guard<std::mutex> hold(optionsLock_);
  return publishedOptions_;
}

void Link::PostPadChange(uint32_t buttons, int32_t analogX, int32_t analogY) {
  // Down, it is kept as the newest for the first pass of the next link.
  sender_.PostPad(buttons, PadAnalogWord(analogX, analogY), up.load() != 0);
}

void Link::SendPadState() {
  if (up.load() == 0) return;
  if (sender_.RepeatsItself()) sender_.KeepRepeating();
  else sender_.RepeatPad();
}

void Link::RepeatPadEvery(int32_t hz) { sender_.SetPadRepeat(hz > 0 ? 1000000 / hz : 0); }

void Link::SendSettings() {
  const LinkOptions options = LinkOptionsOf(SettingData);
  PublishOptions(options);
  if (up.load() == 0) return;
  sender_.PostSettings(LinkSettingsWord(options, dispOn.load()), SaveAddressWord(options));
}

void Link::ToggleDisplay() {
  // The link thread may set dispOn at a hello meanwhile: flip whatever value is current.
  int32_t on = dispOn.load();
  while (!dispOn.compare_exchange_weak(on, on == 0 ? 1 : 0)) {
  }
  SendSettings();
}
