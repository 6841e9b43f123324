/*
 * Checks the texts and conversions behind the settings pages: list items, joystick masks, number
 * boxes and learned buttons. List tests go both ways, from an index to its text and stored value
 * and from a stored value back to the index that shows it. Most cases sit in tables, with indexes
 * and values just outside the valid range beside the valid ones. Conversions that may refuse their
 * input are given a variable with a known value, so a refusal must also leave it untouched. Only
 * the learning test writes to the shared SettingData, which it clears first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "settings_window/page_texts.h"

namespace {

// Turns a refused index into a visible marker, so that a refusal can't be mistaken for an item
// whose text is empty.
std::u16string Item(ListKind kind, int i) {
  char16_t text[ListItemChars];
  return ListItemText(kind, i, text) ? std::u16string(text) : u"<none>";
}

struct ListCase {
  ListKind kind;
  int count;
  std::u16string first, middle, last;
  // Index at which middle is expected; it need not be halfway, as with item 90 of the 491 gamma
  // texts.
  int middleIndex;
};

TEST(SettingsPages, ListContents) {
  const ListCase cases[] = {
      {ListKind::JoyDirect, 7, u"----", u"ROT", u"POV3", 2},
      {ListKind::JoyAnalog, 3, u"----", u"AXIS", u"ROT", 1},
      {ListKind::JoyMargin, 101, u"-50%", u"  0%", u" 50%", 50},
      {ListKind::JoyNumber, 16, u"Use Joy00", u"Use Joy09", u"Use Joy15", 9},
      {ListKind::KeyName, 49, u"未設定", u"Ａ", u"PAGE DOWN", 11},
      {ListKind::StartState, 3, u"------", u"最大化", u"最小化", 1},
      {ListKind::StartRotate, 4, u"------", u" 90度", u"270度", 1},
      {ListKind::Gamma, 491, u"0.10", u"1.00", u"5.00", 90},
      {ListKind::AviFps, 6, u" 60 FPS", u" 30 FPS", u" 10 FPS", 1},
      {ListKind::TransferType, 5, u"TYPE 0", u"TYPE 1", u"TEST MODE", 1},
      {ListKind::SaveAddr, 128, u"0x08400000", u"0x086C0000", u"0x087F8000", 88},
      {ListKind::SaveAddr2000, 129, u"未使用", u"0x8B000000", u"0x8BFC0000", 65},
      {ListKind::Priority, 64, u"0", u"16", u"63", 16},
  };
  for (const ListCase& c : cases) {
    // The rows share the same assertion lines, so the trace tells which list failed.
    SCOPED_TRACE(int(c.kind));
    EXPECT_EQ(ListItemCount(c.kind), c.count);
    EXPECT_EQ(Item(c.kind, 0), c.first);
    EXPECT_EQ(Item(c.kind, c.middleIndex), c.middle);
    EXPECT_EQ(Item(c.kind, c.count - 1), c.last);
    // The count is one past the last index, so it must be refused just as -1 is.
    EXPECT_EQ(Item(c.kind, c.count), u"<none>");
    EXPECT_EQ(Item(c.kind, -1), u"<none>");
  }
  // Every gamma text is the exact hundredth: no rounding drift along the list.
  for (int i = 0; i < 491; i++) {
    // Integer arithmetic gives the reference text: i = 90 makes 100 hundredths, so 100 / 100 and
    // 100 % 100 print as "1.00".
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d.%02d", (i + 10) / 100, (i + 10) % 100);
    // Digits and the point are plain ASCII, so widening char by char gives the right UTF-16 text.
    std::u16string want(expected, expected + std::strlen(expected));
    ASSERT_EQ(Item(ListKind::Gamma, i), want) << i;
  }
}

TEST(SettingsPages, StoredValuesAndSelections) {
  struct Case {
    ListKind kind;
    // 64 bits wide so that one table can hold both INT32_MIN and the unsigned key code 0xFFFFFFFF
    // without either changing.
    int64_t value;
    int selection;  // -1: no item shows the value
  };
  // Gamma stores hundredths, so 100 selects item 90, while JoyMargin stores the index, so 50
  // selects item 50, shown as 0%. Values outside a list give -1, except for KeyName: a code it
  // doesn't list, such as 0x01, falls back to item 0, the unassigned entry.
  const Case cases[] = {
      {ListKind::Gamma, 100, 90},         {ListKind::Gamma, 10, 0},
      {ListKind::Gamma, 500, 490},        {ListKind::Gamma, 9, -1},
      {ListKind::Gamma, 501, -1},         {ListKind::Gamma, 0, -1},
      {ListKind::JoyMargin, 50, 50},      {ListKind::JoyMargin, 101, -1},
      {ListKind::StartState, 5, -1},      {ListKind::StartState, -1, -1},
      {ListKind::StartRotate, 3, 3},      {ListKind::AviFps, 6, -1},
      {ListKind::SaveAddr2000, 0, 0},     {ListKind::SaveAddr2000, 129, -1},
      {ListKind::Priority, INT32_MIN, -1}, {ListKind::TransferType, INT32_MAX, -1},
      {ListKind::KeyName, 0x2D, 34},      {ListKind::KeyName, 0, 0},
      {ListKind::KeyName, 0x01, 0},       {ListKind::KeyName, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.kind) << " value " << c.value);
    EXPECT_EQ(SelectionForValue(c.kind, c.value), c.selection);
  }
  int32_t v = 77;
  EXPECT_TRUE(ValueForSelection(ListKind::Gamma, 0, v));
  EXPECT_EQ(v, 10);
  EXPECT_TRUE(ValueForSelection(ListKind::Gamma, 490, v));
  EXPECT_EQ(v, 500);
  // Item 0 stores 0, so a key code that was shown as unassigned becomes 0 once that selection is
  // stored.
  EXPECT_TRUE(ValueForSelection(ListKind::KeyName, 0, v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(ValueForSelection(ListKind::SaveAddr2000, 1, v));
  EXPECT_EQ(v, 1);
  // No selection (CB_ERR) or an item past the end leaves the field as it was.
  v = 77;
  EXPECT_FALSE(ValueForSelection(ListKind::AviFps, -1, v));
  EXPECT_FALSE(ValueForSelection(ListKind::AviFps, 6, v));
  EXPECT_FALSE(ValueForSelection(ListKind::KeyName, 49, v));
  EXPECT_EQ(v, 77);
}

TEST(SettingsPages, DefaultKeysShowTheirNames) {
  const std::u16string expected[PadSlotCount] = {
      u"Ｘ", u"Ｚ", u"Ａ", u"Ｓ", u"Ｑ", u"Ｗ", u"↑", u"→", u"↓",
      u"←", u"SPACE", u"ENTER", u"HOME", u"未設定", u"未設定", u"PAGE UP", u"PAGE DOWN"};
  for (int i = 0; i < PadSlotCount; i++) {
    // Goes from key code to list index to text, as in 0x2D to item 34 to Ｘ, so a mismatch between
    // either table and the defaults shows here.
    EXPECT_EQ(Item(ListKind::KeyName, SelectionForValue(ListKind::KeyName, DefaultKeyAssign[i])),
              expected[i]) << i;
  }
  EXPECT_EQ(std::u16string(PadSlotLabel(0)), u"○");
  EXPECT_EQ(std::u16string(PadSlotLabel(14)), u"♪");
  EXPECT_EQ(std::u16string(PadSlotLabel(16)), u"VOL－");
  // Slot 17 is one past the last slot and gives an empty label, not a null pointer, which the
  // string constructor could not take.
  EXPECT_EQ(std::u16string(PadSlotLabel(17)), u"");
}

TEST(SettingsPages, MaskText) {
  // Zero shows as dashes; other masks are upper-case hex padded to four digits, growing to eight
  // when needed.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "----"}, {5, "0005"}, {0xABCD, "ABCD"}, {0x10000, "10000"}, {0xFFFFFFFF, "FFFFFFFF"}};
  for (auto [mask, text] : cases) {
    char out[12];
    JoyMaskText(mask, out);
    EXPECT_STREQ(out, text);
  }
}

TEST(SettingsPages, NumberBoxes) {
  struct Case {
    const char* text;
    bool stored;
    int32_t value;
  };
  // Leading digits count and the rest is dropped, so "12ab" gives 12 and "abc" gives 0. Values
  // beyond 32 bits stop at the nearest limit. Only the empty text is refused.
  const Case cases[] = {
      {"", false, 0},          {"4", true, 4},          {"48", true, 48},
      {"480", true, 480},      {"abc", true, 0},        {"12ab", true, 12},
      {"-5", true, -5},        {" 7", true, 7},         {"2147483647", true, INT32_MAX},
      {"2147483648", true, INT32_MAX}, {"999999999999999", true, INT32_MAX},
      {"-999999999999999", true, INT32_MIN},
  };
  for (const Case& c : cases) {
    // 1234 is none of the expected results, so a write on a refused text would show.
    int32_t v = 1234;
    EXPECT_EQ(ParseNumberBox(c.text, int(std::strlen(c.text)), v), c.stored) << c.text;
    EXPECT_EQ(v, c.stored ? c.value : 1234) << c.text;
  }
  int32_t v = 1;
  EXPECT_FALSE(ParseNumberBox("12", -1, v));  // a failed read
  EXPECT_EQ(v, 1);
}

TEST(SettingsPages, LearnStoresAndTracesTheMask) {
  std::memset(&SettingData, 0, sizeof SettingData);
  ::testing::internal::CaptureStdout();
  StoreLearnedMask(3, 5);
  StoreLearnedMask(16, 0x10000);
  StoreLearnedMask(0, 0);
  StoreLearnedMask(17, 9);  // no such slot: nothing stored or traced
  StoreLearnedMask(-1, 9);
  // The trace is hex without padding, one line per stored mask: 0x10000 prints as 10000 and zero
  // as 0, unlike the dashes of JoyMaskText.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "5\n10000\n0\n");
  EXPECT_EQ(SettingData.joyButton[3], 5u);
  EXPECT_EQ(SettingData.joyButton[16], 0x10000u);
  EXPECT_EQ(SettingData.joyButton[0], 0u);
}

}  // namespace
