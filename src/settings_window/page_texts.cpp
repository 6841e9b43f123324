/*
 * Supplies the words of the settings pages and translates between a list's item index and the
 * value kept in the settings. ListItemCount sets the bounds that the text and value functions
 * check first, so its figures must match what ListItemText can produce. A page fills a list from
 * the count and the texts, picks the row with SelectionForValue and turns the user's choice back
 * with ValueForSelection. The last functions handle boxes that are not lists: the pad masks and
 * the typed numbers.
 */
#include "settings_window/page_texts.h"

#include <cstdio>

const char16_t* const SettingsTabTexts[SettingsPageCount] = {
    u"Joy", u"Key", u"Etc", u"Filter", u"Capture", u"PSP", u"Debug"};
const char16_t SettingsWindowTitle[] = u"QuovixSetting";
const char16_t SaveButtonText[] = u"設定保存";

namespace {

// Labels by PSP button bit; the bits no slot uses are never shown.
const char16_t* const ButtonLabelsByBit[24] = {
    u"SELECT", u"", u"", u"START", u"↑", u"→", u"↓", u"←",
    u"L-TRIG", u"R-TRIG", u"", u"", u"△", u"○", u"×", u"□",
    u"HOME", u"", u"", u"", u"VOL＋", u"VOL－", u"SCREEN", u"♪"};

// In these arrays the position is the stored value, so reordering or inserting entries changes the
// meaning of settings already saved. A new entry belongs at the end, and CountOf then picks up the
// new length by itself.
const char16_t* const JoyDirectItems[] = {u"----", u"AXIS", u"ROT", u"POV0",
                                          u"POV1", u"POV2", u"POV3"};
const char16_t* const JoyAnalogItems[] = {u"----", u"AXIS", u"ROT"};
const char16_t* const StartStateItems[] = {u"------", u"最大化", u"最小化"};
const char16_t* const StartRotateItems[] = {u"------", u" 90度", u"180度", u"270度"};
const char16_t* const AviFpsItems[] = {u" 60 FPS", u" 30 FPS", u" 20 FPS",
                                       u" 15 FPS", u" 12 FPS", u" 10 FPS"};
const char16_t* const TransferTypeItems[] = {u"TYPE 0", u"TYPE 1", u"TYPE 2", u"TYPE 3",
                                             u"TEST MODE"};
const char16_t SaveAddrUnused[] = u"未使用";

// The length is deduced from the array's type, so passing a plain pointer fails to compile instead
// of giving a wrong count.
template <size_t N>
constexpr int CountOf(const char16_t* const (&)[N]) {
  return int(N);
}

// Cuts the text after 31 units, which leaves room for the terminator even when the source is
// longer.
void Copy(const char16_t* from, char16_t (&to)[ListItemChars]) {
  size_t i = 0;
  for (; from[i] && i + 1 < ListItemChars; i++) to[i] = from[i];
  to[i] = 0;
}

// ASCII text from printf, widened.
template <typename... Args>
void Format(char16_t (&to)[ListItemChars], const char* format, Args... args) {
  char narrow[ListItemChars];
  std::snprintf(narrow, sizeof narrow, format, args...);
  size_t i = 0;
  // The unsigned step keeps a byte above 0x7F from being sign-extended into a wrong UTF-16 unit.
  // The loop cannot overrun, as snprintf terminates a buffer of the same length.
  for (; narrow[i]; i++) to[i] = char16_t(static_cast<unsigned char>(narrow[i]));
  to[i] = 0;
}

}  // namespace

// Row 0 must stay the "not set" row, because SelectionForValue falls back to it for an unknown
// code. A table with fewer than KeyNameCount rows would still compile and leave null names at its
// end.
const KeyName KeyNameTable[KeyNameCount] = {
    {u"未設定", 0x00}, {u"１", 0x02}, {u"２", 0x03}, {u"３", 0x04}, {u"４", 0x05},
    {u"５", 0x06}, {u"６", 0x07}, {u"７", 0x08}, {u"８", 0x09}, {u"９", 0x0A},
    {u"０", 0x0B}, {u"Ａ", 0x1E}, {u"Ｂ", 0x30}, {u"Ｃ", 0x2E}, {u"Ｄ", 0x20},
    {u"Ｅ", 0x12}, {u"Ｆ", 0x21}, {u"Ｇ", 0x22}, {u"Ｈ", 0x23}, {u"Ｉ", 0x17},
    {u"Ｊ", 0x24}, {u"Ｋ", 0x25}, {u"Ｌ", 0x26}, {u"Ｍ", 0x32}, {u"Ｎ", 0x31},
    {u"Ｏ", 0x18}, {u"Ｐ", 0x19}, {u"Ｑ", 0x10}, {u"Ｒ", 0x13}, {u"Ｓ", 0x1F},
    {u"Ｔ", 0x14}, {u"Ｕ", 0x16}, {u"Ｖ", 0x2F}, {u"Ｗ", 0x11}, {u"Ｘ", 0x2D},
    {u"Ｙ", 0x15}, {u"Ｚ", 0x2C}, {u"SPACE", 0x39}, {u"ENTER", 0x1C}, {u"↑", 0xC8},
    {u"→", 0xCD}, {u"↓", 0xD0}, {u"←", 0xCB}, {u"INSERT", 0xD2}, {u"DELETE", 0xD3},
    {u"HOME", 0xC7}, {u"END", 0xCF}, {u"PAGE UP", 0xC9}, {u"PAGE DOWN", 0xD1}};

const char16_t* PadSlotLabel(int slot) {
  if (slot < 0 || slot >= PadSlotCount) return u"";
  return ButtonLabelsByBit[PadSlotBits[slot]];
}

int ListItemCount(ListKind kind) {
  switch (kind) {
    case ListKind::JoyDirect: return CountOf(JoyDirectItems);
    case ListKind::JoyAnalog: return CountOf(JoyAnalogItems);
    // Items 0 to 100 read as -50% to 50%, with no change at item 50.
    case ListKind::JoyMargin: return 101;
    case ListKind::JoyNumber: return 16;
    case ListKind::KeyName: return KeyNameCount;
    case ListKind::StartState: return CountOf(StartStateItems);
    case ListKind::StartRotate: return CountOf(StartRotateItems);
    // Items 0 to 490 stand for stored values 10 to 500, shown as 0.10 to 5.00.
    case ListKind::Gamma: return 491;
    case ListKind::AviFps: return CountOf(AviFpsItems);
    case ListKind::TransferType: return CountOf(TransferTypeItems);
    case ListKind::SaveAddr: return 128;
    case ListKind::SaveAddr2000: return 129;
    case ListKind::Priority: return 64;
  }
  return 0;
}

bool ListItemText(ListKind kind, int item, char16_t (&text)[ListItemChars]) {
  // Cleared before the range check, so that a refused item leaves an empty text and not the
  // caller's old one.
  text[0] = 0;
  if (item < 0 || item >= ListItemCount(kind)) return false;
  switch (kind) {
    case ListKind::JoyDirect: Copy(JoyDirectItems[item], text); break;
    case ListKind::JoyAnalog: Copy(JoyAnalogItems[item], text); break;
    case ListKind::JoyMargin: Format(text, "%3d%%", item - 50); break;
    case ListKind::JoyNumber: Format(text, "Use Joy%02d", item); break;
    case ListKind::KeyName: Copy(KeyNameTable[item].name, text); break;
    case ListKind::StartState: Copy(StartStateItems[item], text); break;
    case ListKind::StartRotate: Copy(StartRotateItems[item], text); break;
    case ListKind::Gamma: Format(text, "%.2f", (item + 10) / 100.0); break;
    case ListKind::AviFps: Copy(AviFpsItems[item], text); break;
    case ListKind::TransferType: Copy(TransferTypeItems[item], text); break;
    // Steps of 0x8000: item 1 gives 0x08408000 and the last, item 127, gives 0x087F8000.
    case ListKind::SaveAddr: Format(text, "0x%08X", 0x08400000u + uint32_t(item) * 0x8000u); break;
    case ListKind::SaveAddr2000:
      if (item == 0) {
        Copy(SaveAddrUnused, text);
      } else {
        // Row 0 is taken by the "unused" text, so the addresses start one row later: item 1 gives
        // 0x8A000000 and item 128 gives 0x8BFC0000.
        Format(text, "0x%08X", 0x8A000000u + uint32_t(item - 1) * 0x40000u);
      }
      break;
    case ListKind::Priority: Format(text, "%d", item); break;
  }
  return true;
}

int SelectionForValue(ListKind kind, int64_t value) {
  if (kind == ListKind::KeyName) {
    int row = 0;
    for (int i = 0; i < KeyNameCount; i++) {
      // The comparison is made in 64 bits, so a negative stored value matches no code and ends at
      // row 0.
      if (KeyNameTable[i].code == value) row = i;
    }
    return row;
  }
  // A stored gamma of 100 selects item 90, which reads 1.00; a stored 5 becomes -5 and so no
  // selection. The 64-bit type keeps the subtraction from wrapping for the smallest 32-bit value.
  const int64_t item = kind == ListKind::Gamma ? value - 10 : value;
  return item >= 0 && item < ListItemCount(kind) ? int(item) : -1;
}

bool ValueForSelection(ListKind kind, int item, int32_t& value) {
  if (item < 0 || item >= ListItemCount(kind)) return false;
  if (kind == ListKind::KeyName) {
    value = int32_t(KeyNameTable[item].code);
  } else {
    value = kind == ListKind::Gamma ? item + 10 : item;
  }
  return true;
}

void JoyMaskText(uint32_t mask, char (&text)[12]) {
  if (mask == 0) {
    std::snprintf(text, sizeof text, "----");
  } else {
    // Four digits are the least, not the most: 0x20 gives "0020", while a full 32-bit mask takes
    // eight, which still fits the buffer.
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(mask));
  }
}

// Reads at most length characters and needs no terminator. Text without leading digits, such as
// "abc" or "-", still returns true with the value 0, and "12ab" gives 12.
bool ParseNumberBox(const char* text, int length, int32_t& value) {
  if (length <= 0 || !text) return false;
  const char* p = text;
  const char* end = text + length;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) p++;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t magnitude = 0;
  for (; p < end && *p >= '0' && *p <= '9'; p++) {
    magnitude = magnitude * 10 + (*p - '0');
    // Held at 2147483648 after each digit, so a long run of digits cannot overflow. That is one
    // above INT32_MAX because the negative side reaches -2147483648; the positive case is lowered
    // below.
    if (magnitude > int64_t(INT32_MAX) + 1) magnitude = int64_t(INT32_MAX) + 1;
  }
  int64_t v = negative ? -magnitude : magnitude;
  if (v > INT32_MAX) v = INT32_MAX;
  value = int32_t(v);
  return true;
}

void StoreLearnedMask(int slot, uint32_t mask) {
  if (slot < 0 || slot >= PadSlotCount) return;
  SettingData.joyButton[slot] = mask;
  std::printf("%x\n", static_cast<unsigned>(mask));
  // Flushed so that the line shows at once even when standard output is a pipe or a file.
  std::fflush(stdout);
}
