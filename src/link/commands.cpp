// The link's commands to the PSP (declared with Link in link_thread.h): the pad state and
// the link settings.
#include "link/link_thread.h"

#include <mutex>

#include "link/link_packets.h"
#include "settings/setting_data.h"

// The pad state and the settings are read here, on the main thread, when a command is
// posted; the command sender writes it later on its own thread. Nothing is posted while
// the link is down.

void Link::PublishOptions(const LinkOptions& options) {
  std::lock_guard<std::mutex> hold(optionsLock_);
  publishedOptions_ = options;
}

LinkOptions Link::PublishedOptions() {
  std::lock_guard<std::mutex> hold(optionsLock_);
  return publishedOptions_;
}

void Link::SendPadState(uint32_t buttons, int32_t analogX, int32_t analogY) {
  if (up.load() == 0) return;
  sender_.PostPad(buttons, PadAnalogWord(analogX, analogY));
}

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
