// Texts, lists and value <-> selection mappings of the settings window's pages.
// Texts are UTF-16 so that they reach the controls as Unicode on every Windows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings/setting_data.h"

constexpr int SettingsPageCount = 7;  // Joy, Key, Etc, Filter, Capture, PSP, Debug
extern const char16_t* const SettingsTabTexts[SettingsPageCount];
extern const char16_t SettingsWindowTitle[];
extern const char16_t SaveButtonText[];

// Label of a button slot (the PSP button it presses); "" outside 0..16.
const char16_t* PadSlotLabel(int slot);

// One row of the Key page's lists: the name shown and the DirectInput key code stored.
struct KeyName {
  const char16_t* name;
  uint32_t code;
};
constexpr int KeyNameCount = 49;
extern const KeyName KeyNameTable[KeyNameCount];

// The drop-down lists of the pages. The item index is the stored value, except for the
// gamma lists (value = index + 10) and the key lists (value = the row's key code).
enum class ListKind {
  JoyDirect,
  JoyAnalog,
  JoyMargin,
  JoyNumber,
  KeyName,
  StartState,
  StartRotate,
  Gamma,
  AviFps,
  TransferType,
  SaveAddr,
  SaveAddr2000,
  Priority,
};

constexpr size_t ListItemChars = 32;
int ListItemCount(ListKind kind);
// The text of one item; false (and an empty text) when the item does not exist.
bool ListItemText(ListKind kind, int item, char16_t (&text)[ListItemChars]);
// The item that shows a stored value, or -1 (no selection) when no item does. A key list
// shows the last row of the code, or row 0 when the code is in no row.
int SelectionForValue(ListKind kind, int64_t value);
// The value an item stands for; false when the item does not exist (CB_ERR included),
// in which case the field must be left as it is.
bool ValueForSelection(ListKind kind, int item, int32_t& value);

// The Joy page's mask box: "%04X" of the mask, or "----" for no button.
void JoyMaskText(uint32_t mask, char (&text)[12]);

// A number box of the Etc page: false for an empty text (the field stays as it is), else
// the value of the leading decimal digits (atoi), clamped to the 32-bit range.
bool ParseNumberBox(const char* text, int length, int32_t& value);

// The learn step: stores the held buttons as the slot's mask and traces it as "%x\n" on
// standard output. A slot outside 0..16 stores nothing.
void StoreLearnedMask(int slot, uint32_t mask);
