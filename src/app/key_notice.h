// What a hotkey did, or why it did nothing, told on the overlay for a few seconds: the
// latest notice replaces the one before. The lines sit at the picture's bottom left, just
// above the place of the keyboard-off hint, so that both can show at once.
#pragma once
#include <cstdint>

constexpr uint32_t KeyNoticeMs = 6000;  // how long a notice stays
constexpr int32_t KeyNoticeBytes = 96;

// At most 38 characters a line, so that every line fits a turned (272-pixel) picture.
constexpr char RecordingOffText[] =
    "F12: AVI and WAV capture are both off.\n"
    "ESC > Capture > tick AVI or WAV";
constexpr char NoPictureText[] = "F11: no PSP picture to save yet.";
constexpr char StopRecordingFirstText[] =
    "Recording: stop it with F12 first,\n"
    "then ESC opens the settings.";
constexpr char NoSoundInputText[] =
    "F12: no sound input device works,\n"
    "so there is nothing to record.";
constexpr char MovieWithoutSoundText[] =
    "Movie only: no sound input device\n"
    "works, so no WAV is recorded.";

struct KeyNotice {
  char text[KeyNoticeBytes] = "";  // empty: none has come up yet
  uint32_t sinceMs = 0;
};

void ShowKeyNotice(KeyNotice& notice, const char* text, uint32_t nowMs);
// F11's picture written (or not) into path: the notice names the file under its folder.
void ShowScreenshotNotice(KeyNotice& notice, const char* path, bool saved, uint32_t nowMs);
// The notice's text while it is due at nowMs (the clock may wrap), else null.
const char* KeyNoticeDue(const KeyNotice& notice, uint32_t nowMs);
// y of the notice's first line: its last line sits above the bottom reserveLines lines of
// a picture pictureHeight high.
int32_t KeyNoticeY(const char* text, int32_t pictureHeight, int32_t reserveLines);
