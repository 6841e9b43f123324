#include "link/commands.h"

#include "link/frame_state.h"
#include "link/link_packets.h"
#include "link/link_thread.h"
#include "settings/setting_data.h"

namespace {

// The caller holds sendLock and has seen linkUp.
void WriteCommand(uint8_t (&packet)[CommandPacketBytes]) {
  linkUsb->usb_bulk_write(usbHandle, CommandEndpoint, reinterpret_cast<char*>(packet),
                          CommandPacketBytes, WriteTimeoutMs);
}

}  // namespace

void SetPadButtons(uint32_t buttons) { FrameState.padButtons = buttons; }

void SetPadAnalog(int32_t x, int32_t y) {
  FrameState.padAnalogX = x & 0xFF;
  FrameState.padAnalogY = y & 0xFF;
}

void SendPadState() {
  std::lock_guard<std::mutex> lock(sendLock);
  if (linkUp.load() == 0) return;
  uint8_t packet[CommandPacketBytes];
  BuildCommandPacket(packet, PadCommand, FrameState.padButtons,
                     PadAnalogWord(FrameState.padAnalogX, FrameState.padAnalogY));
  WriteCommand(packet);
}

// Main thread (settings window, F3) and link thread (after each hello).
void SendLinkSettings() {
  std::lock_guard<std::mutex> lock(sendLock);
  if (linkUp.load() == 0) return;
  uint8_t packet[CommandPacketBytes];
  BuildCommandPacket(packet, SettingsCommand,
                     LinkSettingsWord(SettingData, FrameState.dispOn.load()),
                     SaveAddressWord(SettingData));
  WriteCommand(packet);
}

void ToggleDisplay() {
  // The link thread may set dispOn at a hello meanwhile: flip whatever value is current.
  int32_t on = FrameState.dispOn.load();
  while (!FrameState.dispOn.compare_exchange_weak(on, on == 0 ? 1 : 0)) {
  }
  SendLinkSettings();
}
