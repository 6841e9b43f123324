// The settings window's Japanese fonts.
#pragma once
#include <windows.h>

extern const wchar_t GothicFace[];   // "ＭＳ ゴシック"
extern const wchar_t PGothicFace[];  // "ＭＳ Ｐゴシック"

// A Shift-JIS-charset font of the given pixel height and weight with the face asked for,
// or, where that face is not installed or cannot show Japanese, the nearest installed
// Japanese-capable face at the same height.
HFONT CreateJapaneseFont(int height, int weight, const wchar_t* face);
