// The seven pages of the settings window, each with its own controls. Main thread.
#pragma once
#include "input/pad_mapping.h"
#include "settings_window/page_controls_win.h"

// The Joy page's status box, written by the main loop's pass (UpdateJoyStatus) whenever its
// text changes.
constexpr int JoyStatusBoxId = 168;

class JoyPage : public SettingsPage {
 public:
  void Stop() override;
  void Command(int id) override;
  // The Joy Status text, into the box once it exists.
  void ShowStatus(const char* text);
  // The text as last written, emptied whenever the page makes or takes down its box (a new
  // box gets the text again on the next pass).
  char* LastStatus() { return lastStatus_; }

 private:
  void Build() override;
  void ShowMask(int slot);

  HWND learnButtons_[PadSlotCount] = {};
  HWND slotFrames_[PadSlotCount] = {};
  HWND maskBoxes_[PadSlotCount] = {};
  HWND directLabel_ = nullptr, directList_ = nullptr, analogLabel_ = nullptr;
  HWND analogList_ = nullptr, marginLabel_ = nullptr, marginList_ = nullptr;
  HWND joyList_ = nullptr, statusFrame_ = nullptr, statusBox_ = nullptr;
  char lastStatus_[JoyStatusBytes] = {};
};

class KeyPage : public SettingsPage {
 public:
  void Stop() override;
  void Command(int id) override;

 private:
  void Build() override;

  // Indexed by pad slot as on the Joy page. The lists hold rows of KeyNameTable, so a selection is
  // a row number and not a key code.
  HWND slotLabels_[PadSlotCount] = {};
  HWND slotFrames_[PadSlotCount] = {};
  HWND keyLists_[PadSlotCount] = {};
  HWND enableBox_ = nullptr;
};

class EtcPage : public SettingsPage {
 public:
  void Stop() override;
  void Command(int id) override;

 private:
  void Build() override;
  // The value is shown as text and comes back through ParseNumberBox, where an emptied box leaves
  // the setting as it was.
  HWND NumberBox(int id, int x, int y, int32_t value);
  HWND CheckBox(const char16_t* text, int id, int x, int y, int width, int32_t value);
  void ApplyTopMost(void (*applyTopMost)());

  HWND keepAspectBox_ = nullptr, topMostBox_ = nullptr, restartGroup_ = nullptr;
  HWND stateLabel_ = nullptr, stateList_ = nullptr, rotateLabel_ = nullptr;
  HWND rotateList_ = nullptr, positionLabel_ = nullptr, startXBox_ = nullptr;
  HWND startYBox_ = nullptr, sizeLabel_ = nullptr, widthBox_ = nullptr;
  HWND heightBox_ = nullptr, dispOffBox_ = nullptr, inactiveInputBox_ = nullptr;
};

class FilterPage : public SettingsPage {
 public:
  void Stop() override;
  void Command(int id) override;

 private:
  void Build() override;
  void BuildGammaCommon();
  void BuildGammaRgb();
  HWND GammaList(int id, int x);
  void DestroyGammaSets();

  // Handles for two sets of gamma controls, a single common list and one list each for red, green
  // and blue. Gamma lists are offset by ten: a stored 220 is item 210.
  HWND perChannelBox_ = nullptr, commonLabel_ = nullptr, commonList_ = nullptr;
  HWND channelLabel_ = nullptr, redList_ = nullptr, greenList_ = nullptr, blueList_ = nullptr;
};

class CapturePage : public SettingsPage {
 public:
  void Stop() override;
  void Command(int id) override;

 private:
  void Build() override;
  void EnableAviControls(BOOL enable);
  void ChooseCompressor();

  // The frame-rate list deals in item numbers, not rates: item 1 means 30 FPS and item 5 means 10
  // FPS.
  HWND aviGroup_ = nullptr, aviEnableBox_ = nullptr, aviFpsList_ = nullptr;
  HWND codecButton_ = nullptr, wavGroup_ = nullptr, wavEnableBox_ = nullptr;
};

class PspPage : public SettingsPage {
 public:
  void Stop() override;
  void Command(int id) override;

 private:
  void Build() override;
  // Uses labelId + 1 for the list, so the ID after a label's must be kept free.
  void Row(const char16_t* text, int labelId, int labelWidth, int y, ListKind kind,
           int32_t value, HWND& label, HWND& list);

  HWND transferLabel_ = nullptr, transferList_ = nullptr, saveAddrLabel_ = nullptr;
  HWND saveAddrList_ = nullptr, saveAddr2000Label_ = nullptr, saveAddr2000List_ = nullptr;
  HWND priorityLabel_ = nullptr, priorityList_ = nullptr, dispOffBox_ = nullptr;
};

// The last page, with IDs 700 to 799. IDs from 800 up belong to no page until SettingsPageCount
// grows.
class DebugPage : public SettingsPage {
 public:
  void Stop() override;
  void Command(int id) override;

 private:
  void Build() override;

  HWND debugModeBox_ = nullptr;
};
