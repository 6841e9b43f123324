// The settings pages built from their tables over a host that records what the real
// controls would show.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings_window/page_table.h"

namespace {

// What a control of the window would hold, as the page code left it. The defaults are those of an
// untouched control: no item selected is -1, as it is in the tests' own expectations.
struct FakeControl {
  ControlSpec spec;
  std::vector<std::u16string> items;
  int selection = -1;
  bool checked = false;
  std::u16string text;
  bool enabled = true;
  bool shown = false;
};

// The page code names a control by page and index, while the tests name it by ID. ids leads from
// the first to the second and byId holds the state, so both sides work on the same FakeControl.
class FakeHost : public PageHost {
 public:
  std::map<int, FakeControl> byId;  // the window's controls by ID
  std::map<std::pair<int, int>, int> ids;
  int refused = -1;  // a control ID the host cannot make

  // As a window's: what was not made shows and reads nothing.
  FakeControl& At(ControlRef ref) {
    const auto id = ids.find({ref.page, ref.index});
    // A ref that was never made gets the spare control, reset on each such call. Whatever is
    // written to it is forgotten by the next lookup, and a read gives no selection, unchecked and
    // empty text.
    return id == ids.end() ? (none = {}) : byId.at(id->second);
  }
  FakeControl none;
  bool Create(ControlRef ref, const ControlSpec& spec) override {
    // Refusing before either map is touched leaves the ref unknown, so later calls for it fall to
    // the spare control in At.
    if (spec.id == refused) return false;
    // Without this check a repeated ID would silently replace the first control, and two refs
    // would share one state.
    EXPECT_EQ(byId.count(spec.id), 0u) << "ID " << spec.id << " made twice";
    ids[{ref.page, ref.index}] = spec.id;
    // In the order of FakeControl's members: no items, nothing selected, unchecked, the spec's
    // text or an empty one for null, enabled, hidden.
    byId[spec.id] = {spec, {}, -1, false, spec.text ? spec.text : u"", true, false};
    return true;
  }
  void AddItem(ControlRef ref, const char16_t* text) override { At(ref).items.push_back(text); }
  void SetSelection(ControlRef ref, int item) override { At(ref).selection = item; }
  int Selection(ControlRef ref) override { return At(ref).selection; }
  void SetCheck(ControlRef ref, bool checked) override { At(ref).checked = checked; }
  bool Checked(ControlRef ref) override { return At(ref).checked; }
  void SetText(ControlRef ref, const char16_t* text) override { At(ref).text = text; }
  int Text(ControlRef ref, char* text, int size) override {
    // Each UTF-16 unit is cut to one char, which is enough for the digits and the minus sign that
    // the tests put into number boxes.
    std::string narrow(At(ref).text.begin(), At(ref).text.end());
    std::snprintf(text, size_t(size), "%s", narrow.c_str());
    return int(narrow.size());
  }
  void SetEnabled(ControlRef ref, bool enabled) override { At(ref).enabled = enabled; }
  void SetShown(ControlRef ref, bool shown) override { At(ref).shown = shown; }
};

// Builds the pages one after another in the same host, as BuildStep does a part of the work per
// call and returns false when nothing is left.
void BuildAll(FakeHost& host) {
  for (int page = 0; page < SettingsPageCount; page++) {
    PageBuild build;
    // Bounds the loop, so that a build which never ends fails instead of hanging. The failed
    // assertion leaves only this function; the calling test goes on with the pages built so far.
    int steps = 0;
    while (BuildStep(host, page, build)) ASSERT_LT(++steps, 10000);
    EXPECT_TRUE(PageBuilt(page, build));
  }
}

using R = SettingRecord;

// Every field a page edits, by its control.
std::map<int, FieldRef> ExpectedFields() {
  // Written out by hand and not read from the page tables, so that a wrong field in a table shows
  // up as a difference.
  std::map<int, FieldRef> f = {
      {161, Field(&R::joyDirect)},      {163, Field(&R::joyAnalog)},
      {165, Field(&R::joyMargin)},      {166, Field(&R::joyNumber)},
      {260, Field(&R::keyEnable)},      {300, Field(&R::keepAspect)},
      {301, Field(&R::topMost)},        {312, Field(&R::startState)},
      {314, Field(&R::startRotate)},    {316, Field(&R::startX)},
      {317, Field(&R::startY)},         {319, Field(&R::startWidth)},
      {320, Field(&R::startHeight)},    {321, Field(&R::startDispOff)},
      {322, Field(&R::inactiveInput)},  {400, Field(&R::gammaRgb)},
      {411, Field(&R::gamma)},          {421, Field(&R::gammaR)},
      {422, Field(&R::gammaG)},         {423, Field(&R::gammaB)},
      {501, Field(&R::aviEnable)},      {502, Field(&R::aviFps)},
      {511, Field(&R::wavEnable)},      {601, Field(&R::pspTransferType)},
      {603, Field(&R::pspSaveAddr)},    {605, Field(&R::pspSaveAddr2000)},
      {607, Field(&R::pspPriority)},    {608, Field(&R::pspDispOff)},
      {700, Field(&R::debugMode)}};
  // The pad slots repeat on two pages: slot 0 is box 140 and key list 240, slot 16 is box 156 and
  // key list 256.
  for (int i = 0; i < PadSlotCount; i++) {
    f[140 + i] = SlotField(&R::joyButton, i);
    f[240 + i] = SlotField(&R::keyAssign, i);
  }
  return f;
}

TEST(SettingsTable, EveryPageIsBuiltFromItsTable) {
  FakeHost host;
  BuildAll(host);
  // One count per page in page order, 150 controls in all. Adding or removing a table row means
  // changing its page's number here.
  const int counts[SettingsPageCount] = {60, 52, 15, 7, 6, 9, 1};
  std::map<int, int> perPage;
  for (const auto& [id, c] : host.byId) {
    perPage[PageOfControl(id)]++;
    EXPECT_EQ(c.spec.id, id);
    EXPECT_FALSE(c.shown) << id << ": made hidden";
    // Only a control used as a list may have items; for the others the expected count is zero.
    const size_t items = c.spec.use == FieldUse::List ? size_t(ListItemCount(c.spec.list)) : 0;
    EXPECT_EQ(c.items.size(), items) << id << ": every item of its list";
  }
  for (int page = 0; page < SettingsPageCount; page++)
    EXPECT_EQ(perPage[page], counts[page]) << "page " << page;

  // A sample of rows as the pages show them.
  struct Row {
    int id;
    ControlClass cls;
    std::u16string text;
    uint32_t style;
    Place at;
  };
  // At least one row from each of the seven pages, with all four numbers of its place in unscaled
  // units.
  const Row rows[] = {
      {100, ControlClass::Button, u"○", PushButtonStyle, {22, 40, 60, 21}},
      {136, ControlClass::Button, u"", GroupBoxStyle, {200, 163, 37, 31}},
      {168, ControlClass::Edit, u"", ReadOnlyTextStyle, {260, 97, 75, 160}},
      {216, ControlClass::Static, u"VOL－", CenterLabelStyle, {187, 176, 60, 21}},
      {316, ControlClass::Edit, u"", NumberBoxStyle, {93, 183, 30, 16}},
      {420, ControlClass::Static, u"ガンマ補正 ( R          , G          , B          )",
       LabelStyle, {20, 65, 320, 21}},
      {503, ControlClass::Button, u"Codec 設定", MultiLineButtonStyle, {30, 110, 80, 21}},
      {605, ControlClass::ComboBox, u"", DropDownStyle, {250, 86, 85, 250}},
      {700, ControlClass::Button, u"デバックモード", CheckBoxStyle, {20, 40, 230, 15}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const ControlSpec& c = host.byId.at(r.id).spec;
    EXPECT_EQ(c.cls, r.cls);
    // Compared with the host's text and not the spec's, because a spec may have a null text, which
    // the host turns into an empty one.
    EXPECT_EQ(host.byId.at(r.id).text, r.text);
    EXPECT_EQ(c.style, r.style);
    // As vectors, a mismatch prints all four numbers at once.
    EXPECT_EQ((std::vector<int>{c.place.x, c.place.y, c.place.width, c.place.height}),
              (std::vector<int>{r.at.x, r.at.y, r.at.width, r.at.height}));
  }

  // Every field is edited by exactly its control, and no other control has one.
  const auto fields = ExpectedFields();
  for (const auto& [id, c] : host.byId) {
    SCOPED_TRACE(id);
    const auto want = fields.find(id);
    // Labels, buttons and read-only lists of text must have no field, or a command from them could
    // write into the record.
    if (want == fields.end()) {
      EXPECT_FALSE(c.spec.field.Exists());
    } else {
      EXPECT_TRUE(c.spec.field == want->second);
    }
  }
  // Two entries with the same ID would merge in the map and make it smaller: 29 single fields plus
  // a box and a key list per slot.
  EXPECT_EQ(fields.size(), 29u + 2 * PadSlotCount);
}

TEST(SettingsTable, AControlThatCannotBeMadeIsLeftOut) {
  FakeHost host;
  host.refused = 411;  // the common gamma list
  PageBuild build;
  // The refusal must not end the build: the steps go on until the rest of the page is made, six of
  // its seven controls.
  while (BuildStep(host, 3, build)) {
  }
  EXPECT_EQ(host.byId.count(411), 0u);
  EXPECT_EQ(host.byId.size(), 6u);
  SettingRecord record = {};
  RefreshPage(host, 3, record, true);  // nothing reaches the missing control
  ControlRef ref;
  // The same notification gives GammaChanged when the list exists and has a selection. Here the
  // host can only report -1, so nothing is asked for.
  EXPECT_EQ(PageCommand(host, 3, 411, 1, record, ref), PageAction::None);
}

struct CommandCase {
  const char* what;
  int id;
  int code;                  // the notification: 0 a click, 1 a list's new selection
  // The marker for leaving the list is -2 because -1 is a value under test, a list without a
  // selection.
  int selection;             // a list's (or -2: leave it)
  int checked;               // a box's (or -1: leave it)
  const char16_t* text;      // a number box's (or null)
  FieldRef field;
  // Every field starts at 7, so 7 here means that the command left it alone. The two buttons have
  // no field, and reading an empty FieldRef is expected to give 0.
  int32_t want;
  PageAction action;
};

TEST(SettingsTable, ACommandStoresTheControlsValueInItsField) {
  // Storing and acting are separate. Box 300 with notification 6 still stores 1, but only its
  // click, code 0, asks for BlankWindow.
  const CommandCase cases[] = {
      {"check box", 700, 0, -2, 1, nullptr, Field(&R::debugMode), 1, PageAction::None},
      {"list", 601, 1, 4, -1, nullptr, Field(&R::pspTransferType), 4, PageAction::None},
      {"no selection leaves the field", 601, 1, -1, -1, nullptr, Field(&R::pspTransferType), 7,
       PageAction::None},
      {"key list stores the key code", 240, 1, 11, -1, nullptr, SlotField(&R::keyAssign, 0),
       int32_t(KeyNameTable[11].code), PageAction::None},
      {"gamma list stores index + 10", 411, 1, 90, -1, nullptr, Field(&R::gamma), 100,
       PageAction::GammaChanged},
      {"a gamma list left without a selection does nothing", 411, 1, -2, -1, nullptr,
       Field(&R::gamma), 7, PageAction::None},
      {"number box", 316, 0x300, -2, -1, u"-123", Field(&R::startX), -123, PageAction::None},
      {"empty number box leaves the field", 316, 0x300, -2, -1, u"", Field(&R::startX), 7,
       PageAction::None},
      {"aspect box blanks on its click", 300, 0, -2, 1, nullptr, Field(&R::keepAspect), 1,
       PageAction::BlankWindow},
      {"not on another notification", 300, 6, -2, 1, nullptr, Field(&R::keepAspect), 1,
       PageAction::None},
      {"top-most box", 301, 0, -2, 0, nullptr, Field(&R::topMost), 0, PageAction::ApplyTopMost},
      {"learn button", 116, 0, -2, -1, nullptr, {}, 0, PageAction::LearnMask},
      {"codec button", 503, 0, -2, -1, nullptr, {}, 0, PageAction::ChooseCompressor},
      {"a read-only box stores nothing", 140, 0x300, -2, -1, u"1234",
       SlotField(&R::joyButton, 0), 7, PageAction::None},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    BuildAll(host);
    SettingRecord record;
    std::memset(&record, 0, sizeof record);
    // A start value that no storing case expects, so a command that stores nothing cannot pass for
    // one that does.
    WriteField(record, c.field, 7);
    const int page = PageOfControl(c.id);
    // Puts the field's value into the control before the user's change is played. For the gamma
    // list 7 would be item 7 - 10 = -3, which does not exist, so the list stays without a
    // selection; the case that leaves it alone relies on this.
    RefreshPage(host, page, record, true);
    FakeControl& control = host.byId.at(c.id);
    if (c.selection != -2) control.selection = c.selection;
    if (c.checked >= 0) control.checked = c.checked != 0;
    if (c.text) control.text = c.text;
    // Starts invalid, since PageCommand has to fill it for each case, even when the action is
    // None: the lookup below indexes the table with it.
    ControlRef ref = {-1, -1};
    EXPECT_EQ(PageCommand(host, page, c.id, c.code, record, ref), c.action);
    EXPECT_EQ(ReadField(record, c.field), c.want);
    EXPECT_EQ(SettingsPageTable(ref.page).controls[ref.index].id, c.id);
    if (c.action == PageAction::LearnMask) {
      // The action alone does not say which button is being learned; the caller finds it through
      // ref. Button 116 is slot 16.
      EXPECT_EQ(SettingsPageTable(ref.page).controls[ref.index].slot, 16);
    }
  }
  // The ID must belong to the page asked about: 999 is in no table, and 700 is on page 6, not 5.
  FakeHost host;
  SettingRecord record = {};
  ControlRef ref;
  EXPECT_EQ(PageCommand(host, 6, 999, 0, record, ref), PageAction::None) << "no page's control";
  EXPECT_EQ(PageCommand(host, 5, 700, 0, record, ref), PageAction::None) << "another page's";
}

TEST(SettingsTable, ABoxThatGovernsOthersEnablesOrSwapsThem) {
  FakeHost host;
  BuildAll(host);
  SettingRecord record = {};
  // 100 is item 90 of a gamma list, so the four lists have a valid selection when the box swaps
  // them.
  record.gamma = record.gammaR = record.gammaG = record.gammaB = 100;
  RefreshPage(host, 1, record, true);
  for (int i = 0; i < PadSlotCount; i++) EXPECT_FALSE(host.byId.at(240 + i).enabled);
  // The box changes before its click is reported, because the command reads the new state from the
  // host.
  host.byId.at(260).checked = true;
  ControlRef ref;
  PageCommand(host, 1, 260, 0, record, ref);
  EXPECT_EQ(record.keyEnable, 1);
  // The command itself enables the lists; no refresh comes between.
  for (int i = 0; i < PadSlotCount; i++) EXPECT_TRUE(host.byId.at(240 + i).enabled);

  RefreshPage(host, 3, record, true);
  const auto shown = [&host] {
    std::set<int> ids;
    for (const auto& [id, c] : host.byId) {
      if (c.shown && PageOfControl(id) == 3) ids.insert(id);
    }
    return ids;
  };
  // Box 400 stays in both sets, as it is what switches between the common list and the three
  // separate ones.
  EXPECT_EQ(shown(), (std::set<int>{400, 410, 411}));
  host.byId.at(400).checked = true;
  EXPECT_EQ(PageCommand(host, 3, 400, 0, record, ref), PageAction::GammaChanged);
  EXPECT_EQ(shown(), (std::set<int>{400, 420, 421, 422, 423}));
}

TEST(SettingsTable, RefreshShowsTheFieldsValues) {
  FakeHost host;
  BuildAll(host);
  SettingRecord record;
  std::memset(&record, 0, sizeof record);
  // Shown as hexadecimal with at least four digits: 5 gives 0005, 0 gives dashes, and a full
  // 32-bit mask gives eight digits.
  record.joyButton[0] = 5;
  record.joyButton[9] = 0xFFFFFFFF;
  record.joyDirect = 9;  // out of range: no selection
  record.joyMargin = 100;
  // The list is searched for the key code, so the check below goes by the selected item's name and
  // not by its row.
  record.keyAssign[13] = 0xD2;
  record.keyAssign[16] = 0x12345;  // in no row: row 0
  record.startX = -20;
  record.startHeight = 123456;
  record.aviEnable = 0;
  record.aviFps = 2;
  record.wavEnable = 1;
  record.gammaRgb = 1;
  // Gamma lists start at 10, so 500 is item 490.
  record.gammaG = 500;
  record.pspSaveAddr2000 = 128;
  for (int page = 0; page < SettingsPageCount; page++) RefreshPage(host, page, record, page == 4);
  // A reference, so the loop after ShowPage sees the new state.
  const auto& c = host.byId;
  EXPECT_EQ(c.at(140).text, u"0005");
  EXPECT_EQ(c.at(141).text, u"----");
  EXPECT_EQ(c.at(149).text, u"FFFFFFFF");
  EXPECT_EQ(c.at(161).selection, -1);
  EXPECT_EQ(c.at(165).selection, 100);
  EXPECT_EQ(c.at(253).items.at(size_t(c.at(253).selection)), u"INSERT");
  EXPECT_EQ(c.at(256).selection, 0);
  EXPECT_EQ(c.at(316).text, u"-20");
  EXPECT_EQ(c.at(320).text, u"123456");
  EXPECT_EQ(c.at(422).selection, 490);
  EXPECT_EQ(c.at(605).selection, 128);
  EXPECT_FALSE(c.at(501).checked);
  EXPECT_TRUE(c.at(511).checked);
  EXPECT_EQ(c.at(502).selection, 2);
  // With aviEnable at 0 the frame rate list and codec button are disabled, while box 501 stays
  // usable to turn it on again.
  EXPECT_FALSE(c.at(502).enabled);
  EXPECT_FALSE(c.at(503).enabled);
  EXPECT_TRUE(c.at(501).enabled);
  for (const auto& [id, control] : c)
    EXPECT_EQ(control.shown, PageOfControl(id) == 4) << id << ": only the page shown";

  ShowPage(host, 4, record, false);
  // gammaRgb is 1, so showing the page must leave the common controls 410 and 411 hidden.
  ShowPage(host, 3, record, true);
  for (const auto& [id, control] : c)
    EXPECT_EQ(control.shown, id == 400 || (id >= 420 && id <= 423)) << id;
}

}  // namespace

// Each value is multiplied by dpi / 96 and a half goes up: at 120, 267 gives 333.75 and so 334,
// and 282 gives 352.5 and so 353. A DPI of 0 leaves the place as it is.
TEST(SettingsTable, PlacesScaleEachValueToTheNearestPixel) {
  const Place save = {267, 282, 88, 21};
  const struct {
    int32_t dpi;
    Place at;
  } cases[] = {{96, {267, 282, 88, 21}}, {120, {334, 353, 110, 26}},
               {144, {401, 423, 132, 32}}, {192, {534, 564, 176, 42}}, {0, {267, 282, 88, 21}}};
  for (const auto& c : cases) {
    const Place got = ScalePlace(save, c.dpi);
    EXPECT_EQ(got.x, c.at.x) << c.dpi;
    EXPECT_EQ(got.y, c.at.y) << c.dpi;
    EXPECT_EQ(got.width, c.at.width) << c.dpi;
    EXPECT_EQ(got.height, c.at.height) << c.dpi;
  }
  // Beyond 16-bit places (a huge DPI is refused as none; the largest usable one fits).
  EXPECT_EQ(ScalePlace({360, 308, 0, 0}, 96 * 16).x, 5760);
}

namespace {

// A host that holds each page in a window of its own, as the settings window does.
class WholePageHost : public FakeHost {
 public:
  bool pageShown[SettingsPageCount] = {};
  int pageCalls = 0;
  // With this answer a page's visibility goes through SetPageShown, and a control's shown flag
  // only tells its state within the page.
  bool ShowsPagesWhole() const override { return true; }
  void SetPageShown(int page, bool shown) override {
    pageShown[page] = shown;
    pageCalls++;
  }
};

}  // namespace

TEST(SettingsTable, APageShownWholeKeepsItsControlsOwnStateWhileHidden) {
  WholePageHost host;
  BuildAll(host);
  SettingRecord record = {};
  for (int page = 0; page < SettingsPageCount; page++) RefreshPage(host, page, record, page == 0);
  for (int page = 0; page < SettingsPageCount; page++) EXPECT_EQ(host.pageShown[page], page == 0);
  // The Filter page's controls follow its box even while the page is hidden, so that showing
  // the page is one step with nothing else to change.
  const auto shownOn3 = [&host] {
    std::set<int> ids;
    for (const auto& [id, c] : host.byId) {
      if (c.shown && PageOfControl(id) == 3) ids.insert(id);
    }
    return ids;
  };
  // Page 3 is hidden here, yet its controls are already marked as they will appear. With the plain
  // FakeHost none of them would be.
  EXPECT_EQ(shownOn3(), (std::set<int>{400, 410, 411}));
  record.gammaRgb = 1;
  ShowPage(host, 0, record, false);
  // One call both swaps the controls for the changed gammaRgb and shows the page.
  RefreshPage(host, 3, record, true);
  EXPECT_FALSE(host.pageShown[0]);
  EXPECT_TRUE(host.pageShown[3]);
  EXPECT_EQ(shownOn3(), (std::set<int>{400, 420, 421, 422, 423}));
  EXPECT_TRUE(host.byId.at(100).shown) << "a hidden page's control keeps its own state";
}
