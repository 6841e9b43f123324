#include "link/commands.h"

#include <mutex>

#include "link/command_sender.h"
#include "link/link_state.h"
#include "link/link_packets.h"
#include "settings/setting_data.h"

// The pad state and the settings are read here, on the main thread, when a command is
// posted; the command sender writes it later on its own thread. Nothing is posted while
// the link is down.

namespace {
std::mutex optionsLock;
LinkOptions publishedOptions;  // guarded by optionsLock
}  // namespace

void PublishLinkOptions(const LinkOptions& options) {
  std::lock_guard<std::mutex> hold(optionsLock);
  publishedOptions = options;
}

LinkOptions PublishedLinkOptions() {
  std::lock_guard<std::mutex> hold(optionsLock);
  return publishedOptions;
}

void SendPadState(uint32_t buttons, int32_t analogX, int32_t analogY) {
  if (linkUp.load() == 0) return;
  commandSender.PostPad(buttons, PadAnalogWord(analogX, analogY));
}

void SendLinkSettings() {
  const LinkOptions options = LinkOptionsOf(SettingData);
  PublishLinkOptions(options);
  if (linkUp.load() == 0) return;
  commandSender.PostSettings(LinkSettingsWord(options, dispOn.load()),
                             SaveAddressWord(options));
}

void ToggleDisplay() {
  // The link thread may set dispOn at a hello meanwhile: flip whatever value is current.
  int32_t on = dispOn.load();
  while (!dispOn.compare_exchange_weak(on, on == 0 ? 1 : 0)) {
  }
  SendLinkSettings();
}
