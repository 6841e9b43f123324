// The settings pages as tables: each control of a page is a row (class, text, style, ID,
// place, font, list, field), and building, refreshing and reading the controls is the same
// code for every page, over a PageHost that makes and drives the real controls. What a page
// does beyond storing a field is named by the row's action and done by the window.
#pragma once
#include <cstdint>

#include "settings/setting_data.h"
#include "settings_window/page_texts.h"

enum class ControlClass : uint8_t { Button, Static, Edit, ComboBox };
enum class PageFont : uint8_t { None, Gothic14, Gothic12, PGothicBold12 };

// How a control shows its field and how a change of it is read back.
enum class FieldUse : uint8_t {
  None,
  Check,   // a check box: 1 while checked
  List,    // a drop-down list of the row's ListKind
  Number,  // a number box: the decimal text (ParseNumberBox)
  Mask,    // a read-only box: the learned mask (JoyMaskText)
};

// What the window does when the control is clicked (buttons and check boxes) or its list
// changes value, after the field is stored.
enum class PageAction : uint8_t {
  None,
  BlankWindow,       // the main window's picture drawn again, its borders black
  ApplyTopMost,      // the main window's z-order from topMost
  GammaChanged,      // the picture's gamma tables from the Filter fields
  ChooseCompressor,  // the platform's compressor chooser on aviCompVars
  LearnMask,         // the held joystick buttons stored as the row's slot's mask
};

// One 32-bit field of the settings record: a named member, or one slot of a slot array.
struct FieldRef {
  int32_t SettingRecord::*scalar = nullptr;
  uint32_t (SettingRecord::*slots)[PadSlotCount] = nullptr;
  int slot = 0;

  bool Exists() const { return scalar || slots; }
  bool operator==(const FieldRef&) const = default;
};
constexpr FieldRef Field(int32_t SettingRecord::*member) { return {member, nullptr, 0}; }
constexpr FieldRef SlotField(uint32_t (SettingRecord::*slots)[PadSlotCount], int slot) {
  return {nullptr, slots, slot};
}
// The field's value; 0 for no field (or a slot outside the array).
int32_t ReadField(const SettingRecord& record, FieldRef field);
void WriteField(SettingRecord& record, FieldRef field, int32_t value);

// Where a control sits, in client pixels at 96 DPI (scaled where controls are made).
struct Place {
  int16_t x, y, width, height;
};
// The place at the window's DPI: each of its four values scaled and rounded on its own, so
// every control keeps its size and place in proportion to within a pixel.
Place ScalePlace(Place at, int32_t dpi);

struct ControlSpec {
  ControlClass cls = ControlClass::Static;
  const char16_t* text = nullptr;  // null: none
  uint32_t style = 0;
  int id = 0;
  Place place = {};
  PageFont font = PageFont::None;
  FieldUse use = FieldUse::None;
  ListKind list = ListKind::JoyDirect;  // for FieldUse::List
  FieldRef field;
  PageAction action = PageAction::None;
  int slot = 0;          // for PageAction::LearnMask
  FieldRef enabledBy;    // enabled only while this field is nonzero (none: always)
  FieldRef shownBy;      // shown only while (this field != 0) == shownWhen (none: always)
  bool shownWhen = true;
  // Drawn without a background of its own: a label and a frame that overlap the row below
  // (the Key page's) would otherwise paint over each other's text.
  bool seeThrough = false;
};

constexpr int MaxPageControls = 64;  // the Joy page has 60
struct PageTable {
  int count = 0;
  ControlSpec controls[MaxPageControls];
};

// The seven pages in tab order (Joy, Key, Etc, Filter, Capture, PSP, Debug). Page k's
// controls have IDs (k + 1) * 100 to (k + 1) * 100 + 99.
const PageTable& SettingsPageTable(int page);
constexpr int JoyPageIndex = 0;
constexpr int JoyStatusBoxId = 168;  // written by the pad mapping's status (not a field)

// Control styles the pages use (the values are the Win32 ones; checked where they are used).
constexpr uint32_t PushButtonStyle = 0x50010000;         // WS_CHILD|WS_VISIBLE|WS_TABSTOP
constexpr uint32_t MultiLineButtonStyle = 0x50012000;    // | BS_MULTILINE
constexpr uint32_t GroupBoxStyle = 0x50020007;           // WS_CHILD|WS_VISIBLE|WS_GROUP|BS_GROUPBOX
constexpr uint32_t CheckBoxStyle = 0x50010003;           // PushButtonStyle|BS_AUTOCHECKBOX
constexpr uint32_t MultiLineCheckBoxStyle = 0x50012003;  // | BS_MULTILINE
constexpr uint32_t LabelStyle = 0x50000000;              // WS_CHILD|WS_VISIBLE
constexpr uint32_t CenterLabelStyle = 0x50000001;        // | SS_CENTER
constexpr uint32_t DropDownStyle = 0x50210003;  // WS_CHILD|WS_VISIBLE|WS_VSCROLL|WS_TABSTOP|CBS_DROPDOWNLIST
constexpr uint32_t ReadOnlyTextStyle = 0x50000804;  // WS_CHILD|WS_VISIBLE|ES_READONLY|ES_MULTILINE
constexpr uint32_t NumberBoxStyle = 0x50812001;     // WS_BORDER|WS_TABSTOP|ES_NUMBER|ES_CENTER
constexpr uint32_t DisabledStyle = 0x08000000;      // WS_DISABLED
constexpr uint32_t VisibleStyle = 0x10000000;       // WS_VISIBLE

// A control of the window: its page and its row in the page's table.
struct ControlRef {
  int page;
  int index;
};

// The platform's side: the real controls, found by their page and row.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // Makes the control, hidden and enabled, with no items; false when it cannot be made (the
  // window goes on without it).
  virtual bool Create(ControlRef ref, const ControlSpec& spec) = 0;
  virtual void AddItem(ControlRef ref, const char16_t* text) = 0;
  virtual void SetSelection(ControlRef ref, int item) = 0;  // -1: none
  virtual int Selection(ControlRef ref) = 0;                // -1: none
  virtual void SetCheck(ControlRef ref, bool checked) = 0;
  virtual bool Checked(ControlRef ref) = 0;
  virtual void SetText(ControlRef ref, const char16_t* text) = 0;
  virtual int Text(ControlRef ref, char* text, int size) = 0;  // its length
  virtual void SetEnabled(ControlRef ref, bool enabled) = 0;
  virtual void SetShown(ControlRef ref, bool shown) = 0;
  // Around a page's SetShown calls: the host may show and hide them all in one step.
  virtual void BeginShowing(int count) { (void)count; }
  virtual void EndShowing() {}
  // A host that holds each page in a window of its own shows and hides the page whole: its
  // controls then keep their own state (shownBy) while the page is hidden, and SetPageShown
  // shows or hides the page.
  virtual bool ShowsPagesWhole() const { return false; }
  virtual void SetPageShown(int page, bool shown) { (void)page, (void)shown; }
};

// Where the building of a page has got to: its row, and for a list the items added so far.
struct PageBuild {
  int index = 0;
  int item = 0;
  bool made = false;  // the row's control was made (its items follow)
};
constexpr int ListItemsPerStep = 8;

// One step of building the page: a control made, or up to ListItemsPerStep items of its
// list. False once the page is built.
bool BuildStep(PageHost& host, int page, PageBuild& build);
bool PageBuilt(int page, const PageBuild& build);

// The page's controls show the record: values, and which are enabled and shown (shown:
// the page is the one on the screen).
void RefreshPage(PageHost& host, int page, const SettingRecord& record, bool shown);
// Every control of the page that shows the field shows it again.
void RefreshField(PageHost& host, int page, FieldRef field, const SettingRecord& record);
// Shows or hides the page's controls, by the rows' shownBy.
void ShowPage(PageHost& host, int page, const SettingRecord& record, bool shown);

// A notification from control id of the shown page (code: the notification's code; 0 is a
// click). Stores the control's value in its field; when that changes which controls are
// enabled or shown, the page follows. Returns the action the window is to do, with the row
// in ref.
PageAction PageCommand(PageHost& host, int page, int id, int code, SettingRecord& record,
                       ControlRef& ref);
// The row of the page with the ID; -1 when there is none.
int FindControl(int page, int id);
// The page of a control ID; -1 for IDs of no page.
int PageOfControl(int id);
