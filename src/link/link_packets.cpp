/*
 * Packs settings and pad values into command words and lays out six of them as a packet, each at a
 * fixed 4-byte offset.
 */
#include "link/link_packets.h"

void BuildCommandPacket(uint8_t (&packet)[CommandPacketBytes], uint32_t command, uint32_t first,
                        uint32_t second) {
  WriteWordLe(packet + 0, LinkMagicAsync);
  WriteWordLe(packet + 4, CommandChannel);
  WriteWordLe(packet + 8, CommandMagic);
  WriteWordLe(packet + 12, command);
  WriteWordLe(packet + 16, first);
  WriteWordLe(packet + 20, second);
}

LinkOptions LinkOptionsOf(const SettingRecord& s) {
  LinkOptions o;
  o.startDispOff = s.startDispOff;
  o.pspDispOff = s.pspDispOff;
  o.debugMode = s.debugMode;
  o.pspTransferType = s.pspTransferType;
  o.pspPriority = s.pspPriority;
  o.pspSaveAddr = s.pspSaveAddr;
  o.pspSaveAddr2000 = s.pspSaveAddr2000;
  return o;
}

uint32_t LinkSettingsWord(const LinkOptions& s, int32_t dispOn) {
  // With dispOn 1, debugMode 1, pspTransferType 2 and the rest 0 this gives 0x00028001. A transfer
  // type above 255 would spill into the priority bits.
  return uint32_t(dispOn != 0) | uint32_t(s.pspDispOff != 0) << 1 |
         uint32_t(s.debugMode != 0) << 15 | uint32_t(s.pspTransferType) << 16 |
         uint32_t(s.pspPriority) << 24;
}

uint32_t SaveAddressWord(const LinkOptions& s) {
  // Indexes 3 and 2 give 3 | 1 << 8 = 0x103.
  return uint32_t(s.pspSaveAddr) | (uint32_t(s.pspSaveAddr2000) - 1u) << 8;
}

uint32_t PadAnalogWord(int32_t x, int32_t y) {
  // A centred stick, 128 and 128, gives 0x00800080.
  return (uint32_t(x) & 0xFF) | (uint32_t(y) & 0xFF) << 16;
}
