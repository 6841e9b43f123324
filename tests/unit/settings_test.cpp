/*
 * Checks how the settings record is loaded from and saved to Quovix.dat, a file of 320 bytes made
 * of little-endian 32-bit words. Expected files are built by patching words at fixed offsets into
 * the default image, so the layout is tested independently of the record's layout in memory. A
 * load either takes the file or falls back to defaults, and leaves version at 0 in the latter case
 * until a save sets it to 15. Failed saves must leave what was at the file's name in place and no
 * new file behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "settings/setting_data.h"
#include "support/platform_fakes.h"
#include "support/temp_dir.h"

namespace {

// The casts come before the shifts: a byte of 0x80 or more shifted by 24 as a plain int would
// reach the sign bit.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t off) {
  return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
         uint32_t(b[off + 3]) << 24;
}
// The inverse of WordAt. It doesn't grow the vector, so off + 3 must already lie inside it.
void PutWord(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (8 * i));
}

// The default record as the first save writes it: every non-zero word by offset.
std::vector<uint8_t> DefaultFileBytes() {
  std::vector<uint8_t> b(320, 0);
  // Offset 0 holds the version. The compressor block runs from 0x0E0 up to 0x120, and its word at
  // 0x110 is lQ, where 0xFFFFFFFF reads back as -1.
  const std::pair<size_t, uint32_t> words[] = {
      {0x000, 15}, {0x054, 50}, {0x0A4, 100}, {0x0AC, 480}, {0x0B0, 272},
      {0x0C8, 100}, {0x0CC, 100}, {0x0D0, 100}, {0x0D4, 100}, {0x0DC, 1},
      {0x0E0, 64}, {0x0E4, 1}, {0x0F0, 0x20424944}, {0x110, 0xFFFFFFFF},
      {0x128, 1}, {0x12C, 88}, {0x130, 65}, {0x134, 16}};
  for (auto [off, v] : words) PutWord(b, off, v);
  const uint32_t keys[17] = {0x2D, 0x2C, 0x1E, 0x1F, 0x10, 0x11, 0xC8, 0xCD, 0xD0,
                             0xCB, 0x39, 0x1C, 0xC7, 0, 0, 0xC9, 0xD1};
  // The 17 keys fill 0x05C to 0x09F, ending just before startState at 0x0A0; slot 16 lands at
  // 0x05C + 64 = 0x09C.
  for (int i = 0; i < 17; i++) PutWord(b, 0x05C + 4 * i, keys[i]);
  return b;
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes::Reset();
    // Filled with a non-zero pattern so that a field the load fails to set doesn't pass for a zero
    // default.
    std::memset(&SettingData, 0xAB, sizeof SettingData);
  }
  TempWorkDir dir;
};

TEST_F(Settings, NoFileGivesDefaultsWithoutBoxOrFile) {
  EXPECT_EQ(LoadSettings(), SettingsLoad::NoFile);
  EXPECT_TRUE(fakes::boxes.empty());
  EXPECT_FALSE(std::filesystem::exists("Quovix.dat"));
  // Defaults carry version 0; only a save stamps the current number.
  EXPECT_EQ(SettingData.version, 0);
  EXPECT_EQ(SettingData.keyEnable, 0);
  EXPECT_EQ(SettingData.keyAssign[0], 0x2Du);
  EXPECT_EQ(SettingData.aviCompVars.lQ, -1);
}

TEST_F(Settings, FirstSaveWritesTheDefaultRecordExactly) {
  LoadSettings();
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(SettingData.version, 15);
  EXPECT_EQ(TempWorkDir::Read("Quovix.dat"), DefaultFileBytes());
  // A second save without changes writes the same bytes.
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(TempWorkDir::Read("Quovix.dat"), DefaultFileBytes());
}

// Ordinary settings come back unchecked, even out of range, while handles, pointers and the state
// size are cleared, since addresses stored by an earlier process mean nothing in this one.
TEST_F(Settings, ValidFileIsLoadedAsItIsExceptHandlesAndFlags) {
  std::vector<uint8_t> file = DefaultFileBytes();
  PutWord(file, 0x0D4, 0);           // gamma 0: out of range, kept
  PutWord(file, 0x0A0, 7);           // startState 7: kept
  PutWord(file, 0x0E4, 0);           // dwFlags 0 -> 1
  PutWord(file, 0x0E8, 0x1234);      // hic -> 0
  PutWord(file, 0x0F4, 0x11111111);  // lpbiIn .. lpBitsPrev -> 0
  PutWord(file, 0x0F8, 0x22222222);
  PutWord(file, 0x0FC, 0x33333333);
  PutWord(file, 0x100, 0x44444444);
  PutWord(file, 0x118, 0x55555555);  // lpState -> 0
  PutWord(file, 0x11C, 99);          // cbState -> 0
  PutWord(file, 0x0F0, 0x64697663);  // fccHandler, lKey, lDataRate, lQ: kept
  PutWord(file, 0x108, 15);
  PutWord(file, 0x10C, 300);
  PutWord(file, 0x110, 7500);
  TempWorkDir::Write("Quovix.dat", file);

  EXPECT_EQ(LoadSettings(), SettingsLoad::Loaded);
  EXPECT_TRUE(fakes::boxes.empty());
  const CompVars& v = SettingData.aviCompVars;
  EXPECT_EQ(SettingData.gamma, 0);
  EXPECT_EQ(SettingData.startState, 7);
  EXPECT_EQ(v.dwFlags, 1u);
  EXPECT_EQ(v.hic, nullptr);
  EXPECT_EQ(v.lpbiIn, nullptr);
  EXPECT_EQ(v.lpbiOut, nullptr);
  EXPECT_EQ(v.lpBitsOut, nullptr);
  EXPECT_EQ(v.lpBitsPrev, nullptr);
  EXPECT_EQ(v.lpState, nullptr);
  EXPECT_EQ(v.cbState, 0);
  EXPECT_EQ(v.fccHandler, 0x64697663u);
  EXPECT_EQ(v.lKey, 15);
  EXPECT_EQ(v.lDataRate, 300);
  EXPECT_EQ(v.lQ, 7500);

  ASSERT_TRUE(SaveSettings());
  // The next save writes the cleaned record, so the expected file differs from the loaded one only
  // in dwFlags and the seven cleared words.
  std::vector<uint8_t> expected = file;
  PutWord(expected, 0x0E4, 1);
  for (size_t off : {0x0E8, 0x0F4, 0x0F8, 0x0FC, 0x100, 0x118, 0x11C}) PutWord(expected, off, 0);
  EXPECT_EQ(TempWorkDir::Read("Quovix.dat"), expected);
}

// Every byte of a file survives load and save, whatever this build's pointer width: the
// compressor block is converted member by member.
TEST_F(Settings, FileBytesRoundTripMemberByMember) {
  uint8_t bytes[SettingFileBytes];
  // As 7 is odd, 256 consecutive bytes all differ, so a shifted or swapped member shows up. Byte
  // 36 is 255 and byte 37 wraps to 6.
  for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = uint8_t(i * 7 + 3);
  SettingRecord r{};
  SettingsFromFileBytes(bytes, r);
  EXPECT_EQ(r.wavEnable, int32_t(WordAt({bytes, bytes + 320}, 0x120)));
  EXPECT_EQ(r.debugMode, int32_t(WordAt({bytes, bytes + 320}, 0x13C)));
  EXPECT_EQ(r.aviCompVars.lQ, int32_t(WordAt({bytes, bytes + 320}, 0x110)));
  // The word at 0x118 is 0xC0B9B2AB, with its top bit set, so a 64-bit pointer must be
  // zero-extended; sign extension would fail here.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.aviCompVars.lpState),
            uintptr_t(WordAt({bytes, bytes + 320}, 0x118)));
  uint8_t back[SettingFileBytes];
  SettingsToFileBytes(r, back);
  // No cleaning happens in these two conversions: the odd flags and pointer words must come back
  // unchanged.
  EXPECT_EQ(0, std::memcmp(bytes, back, sizeof bytes));
}

struct BadFile {
  const char* name;
  std::vector<uint8_t> bytes;
};

class BadSettingsFile : public Settings, public ::testing::WithParamInterface<BadFile> {};

// A rejected file stays on disk byte for byte, and none of it reaches the record, which holds the
// defaults as if there had been no file.
TEST_P(BadSettingsFile, ShowsVersionBoxKeepsFileAndUsesDefaults) {
  TempWorkDir::Write("Quovix.dat", GetParam().bytes);
  // The program shows the box for this result (its text checked here).
  EXPECT_EQ(LoadSettings(), SettingsLoad::OtherVersion);
  EXPECT_STREQ(SettingVersionErrorText, "Setting Data Version Error.\r\n   Please Setting Again.");
  EXPECT_EQ(TempWorkDir::Read("Quovix.dat"), GetParam().bytes);
  EXPECT_EQ(SettingData.version, 0);
  EXPECT_EQ(SettingData.startWidth, 480);
  EXPECT_EQ(SettingData.pspSaveAddr2000, 65);
}

std::vector<uint8_t> WithVersion(uint32_t v) {
  auto b = DefaultFileBytes();
  PutWord(b, 0, v);
  return b;
}
// Keeps the version word valid when n is at least 4, so Cut(319) is refused for its length alone,
// one byte short.
std::vector<uint8_t> Cut(size_t n) {
  auto b = DefaultFileBytes();
  b.resize(n);
  return b;
}

// Covers a version on either side of 15, foreign content, and files too short for the record or
// even for the version word. The lambda names each case in the test output.
INSTANTIATE_TEST_SUITE_P(
    Files, BadSettingsFile,
    ::testing::Values(BadFile{"v14", WithVersion(14)}, BadFile{"v16", WithVersion(16)},
                      BadFile{"foreign", std::vector<uint8_t>(320, 0xFF)},
                      BadFile{"empty", {}}, BadFile{"three_bytes", {15, 0, 0}},
                      BadFile{"short_v15", Cut(319)}, BadFile{"header_only", Cut(4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, LongerFileUsesTheFirst320Bytes) {
  auto file = DefaultFileBytes();
  // Differs from the default 100, so reading 555 back proves that the file was used and not the
  // defaults.
  PutWord(file, 0x0A4, 555);
  file.resize(4000, 0xEE);
  TempWorkDir::Write("Quovix.dat", file);
  LoadSettings();
  EXPECT_TRUE(fakes::boxes.empty());
  EXPECT_EQ(SettingData.startX, 555);
  ASSERT_TRUE(SaveSettings());
  // The extra 3680 bytes are not carried over: a save writes the record alone.
  EXPECT_EQ(TempWorkDir::Read("Quovix.dat").size(), 320u);
}

// Reads raw bytes without skipping white space; a file that can't be opened gives an empty vector,
// which the size check in the test below catches.
std::vector<uint8_t> FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A full disk: the file opens and the 320 bytes go into the stream's buffer, so only the
// close, which writes them out, fails. The save must say so and leave the saved file whole.
TEST_F(Settings, SaveOnAFullDeviceReportsFailureAndKeepsTheFileBefore) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  LoadSettings();
  // A good save first, so that there is a file with known content to lose.
  SettingData.startX = 123;
  ASSERT_TRUE(SaveSettings());
  const std::vector<uint8_t> before = FileBytes("Quovix.dat");
  ASSERT_EQ(before.size(), SettingFileBytes);

  // The save writes under the new name before touching the real file, so a link there sends its
  // bytes to the full device.
  std::filesystem::create_symlink("/dev/full", SettingNewFileName);
  SettingData.startX = 456;
  EXPECT_FALSE(SaveSettings());
  EXPECT_EQ(SettingData.version, 15);
  EXPECT_EQ(FileBytes("Quovix.dat"), before);
  // symlink_status looks at the link itself, where a plain status would follow it to the device.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(SettingNewFileName)));
}

TEST_F(Settings, SaveIntoUnwritablePlaceReportsFailureAndSetsVersion) {
  LoadSettings();
  // A file can't take the place of a directory, so this save fails at its last step, after the new
  // file was written.
  std::filesystem::create_directory("Quovix.dat");  // a folder in the file's place
  EXPECT_FALSE(SaveSettings());
  // The load left version at 0, so 15 here shows that a save stamps the record even when it fails.
  EXPECT_EQ(SettingData.version, 15);
  EXPECT_TRUE(std::filesystem::is_directory("Quovix.dat"));
  EXPECT_FALSE(std::filesystem::exists(SettingNewFileName));
}

}  // namespace
