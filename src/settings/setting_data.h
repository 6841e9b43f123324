// The one settings record and its file "Quovix.dat": 320 bytes of 32-bit little-endian
// fields. The file is the record's byte image; readers use the fields by name.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t SettingVersion = 15;
constexpr size_t SettingFileBytes = 320;
constexpr int PadSlotCount = 17;
constexpr char SettingFileName[] = "Quovix.dat";
// A save is written here first and then put in the file's place, so that a save that fails
// (a full disk) leaves the settings file as it was.
constexpr char SettingNewFileName[] = "Quovix.dat.new";

// Video for Windows COMPVARS, member for member, with the platform's own pointer width.
// In the file every member is 32 bits; a 64-bit build converts member by member.
struct CompVars {
  int32_t cbSize;
  uint32_t dwFlags;
  void* hic;
  uint32_t fccType;
  uint32_t fccHandler;
  void* lpbiIn;
  void* lpbiOut;
  void* lpBitsOut;
  void* lpBitsPrev;
  int32_t lFrame;
  int32_t lKey;
  int32_t lDataRate;
  int32_t lQ;
  int32_t lKeyCount;
  void* lpState;
  int32_t cbState;
};

constexpr uint32_t CompVarsValid = 1;         // ICMF_COMPVARS_VALID
constexpr uint32_t FourCcDib = 0x20424944;    // "DIB ": uncompressed frames
constexpr int32_t QualityDefault = -1;        // ICQUALITY_DEFAULT

struct SettingRecord {
  int32_t version;
  int32_t joyNumber;
  uint32_t joyButton[PadSlotCount];
  int32_t joyDirect;
  int32_t joyAnalog;
  int32_t joyMargin;
  int32_t keyEnable;
  uint32_t keyAssign[PadSlotCount];
  int32_t startState;
  int32_t startX;
  int32_t startY;
  int32_t startWidth;
  int32_t startHeight;
  int32_t startRotate;
  int32_t keepAspect;
  int32_t startDispOff;
  int32_t topMost;
  int32_t gammaRgb;
  int32_t gammaR;
  int32_t gammaG;
  int32_t gammaB;
  int32_t gamma;
  int32_t aviEnable;
  int32_t aviFps;
  CompVars aviCompVars;
  int32_t wavEnable;
  int32_t inactiveInput;
  int32_t pspTransferType;
  int32_t pspSaveAddr;
  int32_t pspSaveAddr2000;
  int32_t pspPriority;
  int32_t pspDispOff;
  int32_t debugMode;
};

// File offsets of the fields after the compressor block (the same as the record's
// offsets in a 32-bit build).
constexpr size_t CompVarsFileOffset = 0x0E0;
constexpr size_t CompVarsFileBytes = 64;
constexpr size_t AfterCompVarsFileOffset = 0x120;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(CompVars) == CompVarsFileBytes);
static_assert(sizeof(SettingRecord) == SettingFileBytes);
static_assert(offsetof(SettingRecord, joyNumber) == 0x004);
static_assert(offsetof(SettingRecord, joyButton) == 0x008);
static_assert(offsetof(SettingRecord, joyDirect) == 0x04C);
static_assert(offsetof(SettingRecord, joyAnalog) == 0x050);
static_assert(offsetof(SettingRecord, joyMargin) == 0x054);
static_assert(offsetof(SettingRecord, keyEnable) == 0x058);
static_assert(offsetof(SettingRecord, keyAssign) == 0x05C);
static_assert(offsetof(SettingRecord, startState) == 0x0A0);
static_assert(offsetof(SettingRecord, startX) == 0x0A4);
static_assert(offsetof(SettingRecord, startY) == 0x0A8);
static_assert(offsetof(SettingRecord, startWidth) == 0x0AC);
static_assert(offsetof(SettingRecord, startHeight) == 0x0B0);
static_assert(offsetof(SettingRecord, startRotate) == 0x0B4);
static_assert(offsetof(SettingRecord, keepAspect) == 0x0B8);
static_assert(offsetof(SettingRecord, startDispOff) == 0x0BC);
static_assert(offsetof(SettingRecord, topMost) == 0x0C0);
static_assert(offsetof(SettingRecord, gammaRgb) == 0x0C4);
static_assert(offsetof(SettingRecord, gammaR) == 0x0C8);
static_assert(offsetof(SettingRecord, gammaG) == 0x0CC);
static_assert(offsetof(SettingRecord, gammaB) == 0x0D0);
static_assert(offsetof(SettingRecord, gamma) == 0x0D4);
static_assert(offsetof(SettingRecord, aviEnable) == 0x0D8);
static_assert(offsetof(SettingRecord, aviFps) == 0x0DC);
static_assert(offsetof(SettingRecord, aviCompVars) == 0x0E0);
static_assert(offsetof(SettingRecord, aviCompVars.dwFlags) == 0x0E4);
static_assert(offsetof(SettingRecord, aviCompVars.hic) == 0x0E8);
static_assert(offsetof(SettingRecord, aviCompVars.fccType) == 0x0EC);
static_assert(offsetof(SettingRecord, aviCompVars.fccHandler) == 0x0F0);
static_assert(offsetof(SettingRecord, aviCompVars.lpbiIn) == 0x0F4);
static_assert(offsetof(SettingRecord, aviCompVars.lpbiOut) == 0x0F8);
static_assert(offsetof(SettingRecord, aviCompVars.lpBitsOut) == 0x0FC);
static_assert(offsetof(SettingRecord, aviCompVars.lpBitsPrev) == 0x100);
static_assert(offsetof(SettingRecord, aviCompVars.lFrame) == 0x104);
static_assert(offsetof(SettingRecord, aviCompVars.lKey) == 0x108);
static_assert(offsetof(SettingRecord, aviCompVars.lDataRate) == 0x10C);
static_assert(offsetof(SettingRecord, aviCompVars.lQ) == 0x110);
static_assert(offsetof(SettingRecord, aviCompVars.lKeyCount) == 0x114);
static_assert(offsetof(SettingRecord, aviCompVars.lpState) == 0x118);
static_assert(offsetof(SettingRecord, aviCompVars.cbState) == 0x11C);
static_assert(offsetof(SettingRecord, wavEnable) == 0x120);
static_assert(offsetof(SettingRecord, inactiveInput) == 0x124);
static_assert(offsetof(SettingRecord, pspTransferType) == 0x128);
static_assert(offsetof(SettingRecord, pspSaveAddr) == 0x12C);
static_assert(offsetof(SettingRecord, pspSaveAddr2000) == 0x130);
static_assert(offsetof(SettingRecord, pspPriority) == 0x134);
static_assert(offsetof(SettingRecord, pspDispOff) == 0x138);
static_assert(offsetof(SettingRecord, debugMode) == 0x13C);
#endif

// The program's settings, written on the main thread only.
extern SettingRecord SettingData;

// PSP button bit of each button slot, and the default DirectInput key of each slot.
extern const int PadSlotBits[PadSlotCount];
extern const uint32_t DefaultKeyAssign[PadSlotCount];

// Fills SettingData from "Quovix.dat" in the working directory, or with the defaults: when
// there is no file, and when it is of another version or damaged (OtherVersion, for which
// the program shows SettingVersionErrorText; the file is left as it is).
enum class SettingsLoad { Loaded, NoFile, OtherVersion };
SettingsLoad LoadSettings();
void SetDefaultSettings();
// Writes SettingData to "Quovix.dat"; version becomes 15 whether or not the write works.
// A failed save leaves the file that was there before untouched.
bool SaveSettings();  // false when the file could not be written
// Writes a file image to "Quovix.dat" through "Quovix.dat.new", as SaveSettings does; any
// thread (the save button's saves run on SettingSaver's).
bool WriteSettingFile(const uint8_t (&bytes)[SettingFileBytes]);
// Puts the file `from` in the place of `to`, replacing it (platform: setting_file_win.cpp;
// the unit tests supply their own).
bool ReplaceSettingFile(const char* from, const char* to);

// The file image and the record, converted member by member.
void SettingsFromFileBytes(const uint8_t (&bytes)[SettingFileBytes], SettingRecord& record);
void SettingsToFileBytes(const SettingRecord& record, uint8_t (&bytes)[SettingFileBytes]);

// The text of the box shown for a settings file of another version.
constexpr char SettingVersionErrorText[] = "Setting Data Version Error.\r\n   Please Setting Again.";
// The box shown when the save button could not write the file.
constexpr char SettingSaveErrorText[] =
    "Quovix.dat could not be saved.\r\nCheck that the folder is writable, then save again.";
