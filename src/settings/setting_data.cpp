/*
 * Holds the program's one settings record and turns it into the file image and back. Loading goes
 * from the file through SettingsFromFileBytes into SettingData, or falls back to
 * SetDefaultSettings; saving goes from SettingData through SettingsToFileBytes to
 * WriteSettingFile. The two conversions are mirror images, so an offset changed in one has to
 * change in the other. Only the compressor block is converted member by member, since its pointers
 * differ in width between builds.
 */
#include "settings/setting_data.h"

#include <cstdio>
#include <cstring>

#include "common/little_endian.h"
#include "common/message_box.h"

SettingRecord SettingData;

// Indexed by slot, like DefaultKeyAssign: slot 0 has bit 13 and key 0x2D, slot 16 has bit 21 and
// key 0xD1. The saved joyButton and keyAssign arrays have a place per slot too, so reordering the
// slots would change what an existing file means.
const int PadSlotBits[PadSlotCount] = {13, 14, 15, 12, 8, 9, 4, 5, 6, 7, 0, 3, 16, 22, 23, 20, 21};

const uint32_t DefaultKeyAssign[PadSlotCount] = {
    0x2D, 0x2C, 0x1E, 0x1F, 0x10, 0x11, 0xC8, 0xCD, 0xD0,
    0xCB, 0x39, 0x1C, 0xC7, 0x00, 0x00, 0xC9, 0xD1};

namespace {

// The fields before and after the compressor block are plain 32-bit words in every build.
constexpr size_t HeadBytes = CompVarsFileOffset;
// 0x140 - 0x120 = 32 bytes: the eight words from wavEnable to debugMode.
constexpr size_t TailBytes = SettingFileBytes - AfterCompVarsFileOffset;
// Both checks also hold where wider pointers enlarge the compressor block. A field added before or
// after that block without new offsets stops the build here.
static_assert(offsetof(SettingRecord, aviCompVars) == HeadBytes);
static_assert(offsetof(SettingRecord, debugMode) + 4 - offsetof(SettingRecord, wavEnable) == TailBytes);

// A pointer has 32 bits in the file: reading fills the upper half with zeros, writing drops it.
void* ReadPointer(const uint8_t* p) { return reinterpret_cast<void*>(uintptr_t(ReadWordLe(p))); }
void WritePointer(uint8_t* p, const void* v) { WriteWordLe(p, uint32_t(reinterpret_cast<uintptr_t>(v))); }

// Copies n bytes of consecutive 32-bit fields, word by word (the file is little-endian).
void ReadWords(const uint8_t* from, void* to, size_t n) {
  auto* words = static_cast<uint32_t*>(to);
  for (size_t i = 0; i < n / 4; i++) words[i] = ReadWordLe(from + 4 * i);
}
void WriteWords(const void* from, uint8_t* to, size_t n) {
  const auto* words = static_cast<const uint32_t*>(from);
  for (size_t i = 0; i < n / 4; i++) WriteWordLe(to + 4 * i, words[i]);
}

}  // namespace

// Checks nothing and takes the stored pointers as they stand; LoadSettings tests length and
// version before the call and clears the pointers after it.
void SettingsFromFileBytes(const uint8_t (&bytes)[SettingFileBytes], SettingRecord& r) {
  ReadWords(bytes, &r, HeadBytes);
  const uint8_t* c = bytes + CompVarsFileOffset;
  CompVars& v = r.aviCompVars;
  v.cbSize = int32_t(ReadWordLe(c + 0x00));
  v.dwFlags = ReadWordLe(c + 0x04);
  v.hic = ReadPointer(c + 0x08);
  v.fccType = ReadWordLe(c + 0x0C);
  v.fccHandler = ReadWordLe(c + 0x10);
  v.lpbiIn = ReadPointer(c + 0x14);
  v.lpbiOut = ReadPointer(c + 0x18);
  v.lpBitsOut = ReadPointer(c + 0x1C);
  v.lpBitsPrev = ReadPointer(c + 0x20);
  v.lFrame = int32_t(ReadWordLe(c + 0x24));
  v.lKey = int32_t(ReadWordLe(c + 0x28));
  v.lDataRate = int32_t(ReadWordLe(c + 0x2C));
  v.lQ = int32_t(ReadWordLe(c + 0x30));
  v.lKeyCount = int32_t(ReadWordLe(c + 0x34));
  v.lpState = ReadPointer(c + 0x38);
  v.cbState = int32_t(ReadWordLe(c + 0x3C));
  ReadWords(bytes + AfterCompVarsFileOffset, &r.wavEnable, TailBytes);
}

void SettingsToFileBytes(const SettingRecord& r, uint8_t (&bytes)[SettingFileBytes]) {
  WriteWords(&r, bytes, HeadBytes);
  uint8_t* c = bytes + CompVarsFileOffset;
  const CompVars& v = r.aviCompVars;
  WriteWordLe(c + 0x00, uint32_t(v.cbSize));
  WriteWordLe(c + 0x04, v.dwFlags);
  WritePointer(c + 0x08, v.hic);
  WriteWordLe(c + 0x0C, v.fccType);
  WriteWordLe(c + 0x10, v.fccHandler);
  WritePointer(c + 0x14, v.lpbiIn);
  WritePointer(c + 0x18, v.lpbiOut);
  WritePointer(c + 0x1C, v.lpBitsOut);
  WritePointer(c + 0x20, v.lpBitsPrev);
  WriteWordLe(c + 0x24, uint32_t(v.lFrame));
  WriteWordLe(c + 0x28, uint32_t(v.lKey));
  WriteWordLe(c + 0x2C, uint32_t(v.lDataRate));
  WriteWordLe(c + 0x30, uint32_t(v.lQ));
  WriteWordLe(c + 0x34, uint32_t(v.lKeyCount));
  WritePointer(c + 0x38, v.lpState);
  WriteWordLe(c + 0x3C, uint32_t(v.cbState));
  WriteWords(&r.wavEnable, bytes + AfterCompVarsFileOffset, TailBytes);
}

void SetDefaultSettings() {
  // Must come first: fields not set below, version among them, stay 0. SaveSettings fills in
  // version before it converts the record.
  std::memset(&SettingData, 0, sizeof SettingData);
  SettingRecord& s = SettingData;
  s.aviCompVars.dwFlags = CompVarsValid;
  s.joyMargin = 50;
  s.aviFps = 1;
  s.aviCompVars.cbSize = int32_t(CompVarsFileBytes);
  s.aviCompVars.fccHandler = FourCcDib;
  s.aviCompVars.lQ = QualityDefault;
  std::memcpy(s.keyAssign, DefaultKeyAssign, sizeof s.keyAssign);
  s.startHeight = 272;
  s.startX = 100;
  s.startY = 0;
  s.startWidth = 480;
  s.gammaRgb = 0;
  s.gammaR = s.gammaG = s.gammaB = s.gamma = 100;
  s.pspTransferType = 1;
  s.pspSaveAddr = 88;
  s.pspSaveAddr2000 = 65;
  s.pspPriority = 16;
}

SettingsLoad LoadSettings() {
  if (FILE* f = std::fopen(SettingFileName, "rb")) {
    uint8_t bytes[SettingFileBytes] = {};
    // A longer file passes too if its version matches, as only its first 320 bytes are read.
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    // A file shorter than the record is damaged: it is treated like one of another
    // version (box, then defaults) rather than used half-filled with zeros.
    if (got == sizeof bytes && int32_t(ReadWordLe(bytes)) == SettingVersion) {
      SettingsFromFileBytes(bytes, SettingData);
      CompVars& v = SettingData.aviCompVars;
      v.dwFlags = CompVarsValid;
      // Handles and pointers from an earlier run mean nothing in this one.
      v.hic = nullptr;
      v.lpbiIn = v.lpbiOut = v.lpBitsOut = v.lpBitsPrev = nullptr;
      v.lpState = nullptr;
      // Cleared together with lpState, so that no length is left for a buffer that is gone.
      v.cbState = 0;
      return SettingsLoad::Loaded;
    }
    SetDefaultSettings();
    return SettingsLoad::OtherVersion;
  }
  SetDefaultSettings();
  return SettingsLoad::NoFile;
}

bool SaveSettings() {
  SettingData.version = SettingVersion;
  uint8_t bytes[SettingFileBytes];
  SettingsToFileBytes(SettingData, bytes);
  return WriteSettingFile(bytes);
}

bool WriteSettingFile(const uint8_t (&bytes)[SettingFileBytes]) {
  FILE* f = std::fopen(SettingNewFileName, "wb");
  if (!f) return false;
  // Kept instead of returning at once, so that a short write still reaches the close below. The
  // replacement comes last, once the stream is closed and all the bytes are known to be written.
  const bool written = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
  // On a full disk the bytes may sit in the stream's buffer until the close fails.
  if (std::fclose(f) == 0 && written && ReplaceSettingFile(SettingNewFileName, SettingFileName))
    return true;
  std::remove(SettingNewFileName);
  return false;
}
