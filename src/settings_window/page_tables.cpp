// The seven pages' controls, row by row.
#include "settings_window/page_table.h"

namespace {

using R = SettingRecord;

ControlSpec Label(const char16_t* text, int id, Place at, PageFont font = PageFont::Gothic12) {
  ControlSpec c;
  c.cls = ControlClass::Static;
  c.text = text;
  c.style = LabelStyle;
  c.id = id;
  c.place = at;
  c.font = font;
  return c;
}

ControlSpec Frame(const char16_t* text, int id, Place at, PageFont font) {
  ControlSpec c = Label(text, id, at, font);
  c.cls = ControlClass::Button;
  c.style = GroupBoxStyle;
  return c;
}

ControlSpec Check(const char16_t* text, int id, Place at, FieldRef field,
                  uint32_t style = CheckBoxStyle, PageAction action = PageAction::None) {
  ControlSpec c = Label(text, id, at);
  c.cls = ControlClass::Button;
  c.style = style;
  c.use = FieldUse::Check;
  c.field = field;
  c.action = action;
  return c;
}

ControlSpec List(int id, Place at, ListKind kind, FieldRef field,
                 PageAction action = PageAction::None) {
  ControlSpec c = Label(nullptr, id, at);
  c.cls = ControlClass::ComboBox;
  c.style = DropDownStyle;
  c.use = FieldUse::List;
  c.list = kind;
  c.field = field;
  c.action = action;
  return c;
}

ControlSpec Number(int id, Place at, int32_t R::*field) {
  ControlSpec c = Label(nullptr, id, at);
  c.cls = ControlClass::Edit;
  c.style = NumberBoxStyle;
  c.use = FieldUse::Number;
  c.field = Field(field);
  return c;
}

ControlSpec Button(const char16_t* text, int id, Place at, uint32_t style, PageAction action) {
  ControlSpec c = Label(text, id, at);
  c.cls = ControlClass::Button;
  c.style = style;
  c.action = action;
  return c;
}

ControlSpec EnabledBy(ControlSpec c, int32_t R::*field) {
  c.enabledBy = Field(field);
  return c;
}

ControlSpec ShownBy(ControlSpec c, int32_t R::*field, bool when) {
  c.shownBy = Field(field);
  c.shownWhen = when;
  return c;
}

struct TableBuilder {
  PageTable table;
  TableBuilder& operator<<(const ControlSpec& c) {
    if (table.count < MaxPageControls) table.controls[table.count++] = c;
    return *this;
  }
};

// Slots are laid out in columns of ten.
int Column(int slot) { return slot / 10; }
int16_t RowY(int slot) { return int16_t(22 * (slot % 10)); }

PageTable JoyPage() {
  TableBuilder t;
  for (int i = 0; i < PadSlotCount; i++) {
    const int16_t x = int16_t(113 * Column(i)), y = RowY(i);
    ControlSpec learn = Button(PadSlotLabel(i), 100 + i, {int16_t(22 + x), int16_t(40 + y), 60, 21},
                               PushButtonStyle, PageAction::LearnMask);
    learn.slot = i;
    ControlSpec mask = Label(nullptr, 140 + i, {int16_t(92 + x), int16_t(44 + y), 28, 14},
                             PageFont::Gothic14);
    mask.cls = ControlClass::Edit;
    mask.style = ReadOnlyTextStyle;
    mask.use = FieldUse::Mask;
    mask.field = SlotField(&R::joyButton, i);
    t << learn << Frame(nullptr, 120 + i, {int16_t(87 + x), int16_t(31 + y), 37, 31}, PageFont::None)
      << mask;
  }
  ControlSpec status = Label(nullptr, JoyStatusBoxId, {260, 97, 75, 160});
  status.cls = ControlClass::Edit;
  status.style = ReadOnlyTextStyle;
  t << Label(u"Direct", 160, {140, 199, 40, 21}, PageFont::PGothicBold12)
    << List(161, {187, 195, 50, 250}, ListKind::JoyDirect, Field(&R::joyDirect))
    << Label(u"Analog", 162, {140, 221, 40, 21}, PageFont::PGothicBold12)
    << List(163, {187, 217, 50, 250}, ListKind::JoyAnalog, Field(&R::joyAnalog))
    << Label(u"Margin", 164, {140, 243, 40, 21}, PageFont::PGothicBold12)
    << List(165, {187, 239, 50, 250}, ListKind::JoyMargin, Field(&R::joyMargin))
    << List(166, {255, 40, 80, 250}, ListKind::JoyNumber, Field(&R::joyNumber))
    << Frame(u"Joy Status", 167, {250, 80, 90, 180}, PageFont::PGothicBold12) << status;
  return t.table;
}

// Each slot's label sits in its frame, and the frame reaches into the label of the slot above:
// the frames are made (and drawn) first, and the labels drawn over them without a background.
PageTable KeyPage() {
  TableBuilder t;
  for (int i = 0; i < PadSlotCount; i++) {
    const int16_t x = int16_t(165 * Column(i)), y = RowY(i);
    ControlSpec frame =
        Frame(nullptr, 220 + i, {int16_t(22 + x), int16_t(31 + y), 60, 31}, PageFont::None);
    frame.seeThrough = true;
    t << frame;
  }
  for (int i = 0; i < PadSlotCount; i++) {
    const int16_t x = int16_t(165 * Column(i)), y = RowY(i);
    ControlSpec label = Label(PadSlotLabel(i), 200 + i, {int16_t(22 + x), int16_t(44 + y), 60, 21});
    label.style = CenterLabelStyle;
    label.seeThrough = true;
    ControlSpec key = List(240 + i, {int16_t(92 + x), int16_t(41 + y), 80, 300}, ListKind::KeyName,
                           SlotField(&R::keyAssign, i));
    t << label << EnabledBy(key, &R::keyEnable);
  }
  t << Check(u"キー入力を有効にする", 260, {190, 240, 140, 15}, Field(&R::keyEnable));
  return t.table;
}

PageTable EtcPage() {
  TableBuilder t;
  t << Check(u"アスペクト比を保持する", 300, {20, 40, 160, 15}, Field(&R::keepAspect),
             MultiLineCheckBoxStyle, PageAction::BlankWindow)
    << Check(u"常に最前面に表示する", 301, {20, 65, 160, 15}, Field(&R::topMost),
             MultiLineCheckBoxStyle, PageAction::ApplyTopMost)
    << Frame(u"Quovix の再起動が必要", 310, {20, 140, 320, 120}, PageFont::PGothicBold12)
    << Label(u"起動時の状態", 311, {30, 160, 100, 21})
    << List(312, {110, 156, 60, 250}, ListKind::StartState, Field(&R::startState))
    << Label(u"起動時の方向", 313, {190, 160, 100, 21})
    << List(314, {270, 156, 60, 250}, ListKind::StartRotate, Field(&R::startRotate))
    << Label(u"起動位置 (      ,      )", 315, {30, 185, 150, 21})
    << Number(316, {93, 183, 30, 16}, &R::startX) << Number(317, {135, 183, 30, 16}, &R::startY)
    << Label(u"サイズ (      ,      )", 318, {190, 185, 140, 21})
    << Number(319, {241, 183, 30, 16}, &R::startWidth)
    << Number(320, {283, 183, 30, 16}, &R::startHeight)
    << Check(u"画面転送ＯＦＦ状態で起動する", 321, {30, 210, 190, 15}, Field(&R::startDispOff),
             MultiLineCheckBoxStyle)
    << Check(u"非アクティブ入力を有効にする", 322, {30, 235, 215, 15}, Field(&R::inactiveInput),
             MultiLineCheckBoxStyle);
  return t.table;
}

// One gamma for all channels, or one per channel: both sets are made, one is shown.
PageTable FilterPage() {
  TableBuilder t;
  const auto gamma = [](int id, int16_t x, int32_t R::*field, bool perChannel) {
    return ShownBy(List(id, {x, 61, 50, 250}, ListKind::Gamma, Field(field),
                        PageAction::GammaChanged),
                   &R::gammaRgb, perChannel);
  };
  t << Check(u"ガンマ補正のＲＧＢ個別設定", 400, {20, 40, 230, 15}, Field(&R::gammaRgb),
             MultiLineCheckBoxStyle, PageAction::GammaChanged)
    << ShownBy(Label(u"ガンマ補正", 410, {20, 65, 120, 21}), &R::gammaRgb, false)
    << gamma(411, 90, &R::gamma, false)
    << ShownBy(Label(u"ガンマ補正 ( R          , G          , B          )", 420,
                     {20, 65, 320, 21}),
               &R::gammaRgb, true)
    << gamma(421, 110, &R::gammaR, true) << gamma(422, 188, &R::gammaG, true)
    << gamma(423, 266, &R::gammaB, true);
  return t.table;
}

PageTable CapturePage() {
  TableBuilder t;
  t << Frame(u"AVI 設定", 500, {20, 35, 320, 110}, PageFont::PGothicBold12)
    << Check(u"AVI キャプチャを使用する", 501, {30, 55, 160, 15}, Field(&R::aviEnable))
    << EnabledBy(List(502, {30, 80, 70, 300}, ListKind::AviFps, Field(&R::aviFps)), &R::aviEnable)
    << EnabledBy(Button(u"Codec 設定", 503, {30, 110, 80, 21}, MultiLineButtonStyle,
                        PageAction::ChooseCompressor),
                 &R::aviEnable)
    << Frame(u"WAV 設定", 510, {20, 150, 320, 110}, PageFont::PGothicBold12)
    << Check(u"WAV キャプチャを使用する", 511, {30, 170, 160, 15}, Field(&R::wavEnable));
  return t.table;
}

// What the PSP plug-in is asked for: sent with the next settings command.
PageTable PspPage() {
  TableBuilder t;
  const auto row = [&t](const char16_t* text, int id, int16_t width, int16_t y, ListKind kind,
                        int32_t R::*field) {
    t << Label(text, id, {20, y, width, 21})
      << List(id + 1, {250, int16_t(y - 4), 85, 250}, kind, Field(field));
  };
  row(u"画像転送方式", 600, 190, 40, ListKind::TransferType, &R::pspTransferType);
  row(u"転送画像保存アドレス", 602, 190, 65, ListKind::SaveAddr, &R::pspSaveAddr);
  row(u"転送画像保存アドレス（PSP-2000専用）", 604, 220, 90, ListKind::SaveAddr2000,
      &R::pspSaveAddr2000);
  row(u"スレッド優先順位", 606, 220, 115, ListKind::Priority, &R::pspPriority);
  t << Check(u"ＰＳＰの画面表示をＯＦＦにする", 608, {20, 140, 200, 15}, Field(&R::pspDispOff));
  return t.table;
}

PageTable DebugPage() {
  TableBuilder t;
  t << Check(u"デバックモード", 700, {20, 40, 230, 15}, Field(&R::debugMode));
  return t.table;
}

}  // namespace

const PageTable& SettingsPageTable(int page) {
  static const PageTable tables[SettingsPageCount] = {
      JoyPage(), KeyPage(), EtcPage(), FilterPage(), CapturePage(), PspPage(), DebugPage()};
  static const PageTable empty;
  return page >= 0 && page < SettingsPageCount ? tables[page] : empty;
}
