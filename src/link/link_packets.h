// The wire format of the PSP link: 32-bit little-endian words, the magic words of the
// hello exchange, text messages and bulk frames, and the 24-byte command packet.
#pragma once
#include <cstdint>

#include "common/little_endian.h"
#include "settings/setting_data.h"

constexpr uint16_t PspVendorId = 0x054C;
constexpr uint16_t PspProductId = 0x01C9;
constexpr int PspConfiguration = 1;
constexpr int PspInterface = 0;

constexpr int HelloEndpoint = 2;       // OUT: hello probe and hello reply
constexpr int CommandEndpoint = 3;     // OUT: settings and pad commands
constexpr int ReceiveEndpoint = 0x81;  // IN: everything the PSP sends

constexpr uint32_t LinkMagicHello = 0x782F0812;
constexpr uint32_t LinkMagicAsync = 0x782F0813;
constexpr uint32_t LinkMagicBulk = 0x782F0814;
constexpr uint32_t HelloCode = 0x8FFC0000;
constexpr uint32_t CommandMagic = 0x909ACCEF;
constexpr uint32_t CommandChannel = 4;
constexpr uint32_t SettingsCommand = 1;
constexpr uint32_t PadCommand = 2;
constexpr uint32_t TextMessageKind = 1;  // word 3 of an async packet that carries a text

constexpr int HelloProbeBytes = 4;
constexpr int HelloCommandBytes = 12;  // the least a hello command may be
constexpr int HelloReplyBytes = 12;
constexpr int TextOffset = 24;         // a text message's text starts here
constexpr int BulkHeaderBytes = 12;
constexpr int CommandPacketBytes = 24;
constexpr uint32_t FrameHeaderBytes = 16;  // not examined, frameMode, P, frameNumber


// The fields of the setting data that the link sends to the PSP, as one copy (taken from the
// settings record by LinkOptionsOf).
struct LinkOptions {
  int32_t startDispOff = 0;  // a hello leaves screen transfer as it is
  int32_t pspDispOff = 0;
  int32_t debugMode = 0;
  int32_t pspTransferType = 0;
  int32_t pspPriority = 0;
  int32_t pspSaveAddr = 0;
  int32_t pspSaveAddr2000 = 0;
};
LinkOptions LinkOptionsOf(const SettingRecord& s);

void BuildCommandPacket(uint8_t (&packet)[CommandPacketBytes], uint32_t command, uint32_t first,
                        uint32_t second);

// First value of the settings command: transfer on, PSP display off, debug mode, transfer
// type and thread priority (the last two as stored, shifted in 32-bit unsigned arithmetic).
uint32_t LinkSettingsWord(const LinkOptions& o, int32_t dispOn);
inline uint32_t LinkSettingsWord(const SettingRecord& s, int32_t dispOn) {
  return LinkSettingsWord(LinkOptionsOf(s), dispOn);
}
// Second value: the save-address index and the PSP-2000 index; "not used" (0) sets bits 8-31.
uint32_t SaveAddressWord(const LinkOptions& o);
inline uint32_t SaveAddressWord(const SettingRecord& s) { return SaveAddressWord(LinkOptionsOf(s)); }
// Second value of the pad command: X in bits 0-7, Y in bits 16-23.
uint32_t PadAnalogWord(int32_t x, int32_t y);
