/*
 * Finds a font that can really draw the window's Japanese texts. CreateJapaneseFont tries the face
 * asked for, then a fixed list of similar faces, then the TrueType faces the system enumerates for
 * the Shift-JIS charset, and stops at the first that passes. A candidate passes when it has a
 * glyph for each character of a short sample. If none does, the face asked for is created anyway,
 * so the caller gets whatever Windows substitutes.
 */
#include "settings_window/settings_fonts_win.h"

#include <cwchar>

const wchar_t GothicFace[] = L"ＭＳ ゴシック";
const wchar_t PGothicFace[] = L"ＭＳ Ｐゴシック";

namespace {

// Faces tried when the one asked for is missing: the same design under its other names,
// then the common Japanese faces of later Windows and of free systems.
const wchar_t* const GothicFallbacks[] = {
    L"MS Gothic", L"MS UI Gothic", L"Meiryo UI", L"Meiryo", L"Yu Gothic UI", L"Yu Gothic",
    L"IPAGothic", L"IPAexGothic", L"TakaoGothic", L"VL Gothic", L"Noto Sans Mono CJK JP",
    L"Noto Sans CJK JP", L"Source Han Sans JP"};
const wchar_t* const PGothicFallbacks[] = {
    L"MS PGothic", L"MS UI Gothic", L"Meiryo UI", L"Meiryo", L"Yu Gothic UI", L"Yu Gothic",
    L"IPAPGothic", L"IPAexGothic", L"TakaoPGothic", L"VL PGothic", L"Noto Sans CJK JP",
    L"Source Han Sans JP"};

// Kana, kanji and full-width forms as the pages show them.
constexpr wchar_t SampleText[] = L"設定保存ゴシック未使用Ｘ○×";

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<int*>(found) = 1;
  // Zero ends the enumeration, as one match is enough.
  return 0;
}

bool FaceInstalled(HDC dc, const wchar_t* face) {
  LOGFONTW query = {};
  query.lfCharSet = SHIFTJIS_CHARSET;
  // The struct was zeroed, so copying at most LF_FACESIZE - 1 characters leaves the name
  // terminated.
  std::wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
  int found = 0;
  EnumFontFamiliesExW(dc, &query, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
  return found != 0;
}

bool ShowsJapanese(HDC dc, HFONT font) {
  HGDIOBJ old = SelectObject(dc, font);
  // The terminator is left out, as it needs no glyph.
  constexpr int n = int(sizeof SampleText / sizeof SampleText[0]) - 1;
  WORD glyphs[n] = {};
  const DWORD done = GetGlyphIndicesW(dc, SampleText, n, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
  // The old font goes back before returning, because the caller may delete this one and a font
  // must not be deleted while selected into a DC.
  SelectObject(dc, old);
  if (done == GDI_ERROR) return false;
  for (WORD g : glyphs) {
    // 0xFFFF is the mark that GGI_MARK_NONEXISTING_GLYPHS sets for a character the font lacks.
    if (g == 0xFFFF) return false;
  }
  return true;
}

HFONT MakeFont(int height, int weight, const wchar_t* face) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     FIXED_PITCH | FF_ROMAN, face);
}

// The face if it is installed and shows the sample; else null.
HFONT TryFace(HDC dc, int height, int weight, const wchar_t* face) {
  // Checked by name first, since CreateFontW does not fail for a missing face but quietly gives
  // another one.
  if (!FaceInstalled(dc, face)) return nullptr;
  HFONT font = MakeFont(height, weight, face);
  if (font && ShowsJapanese(dc, font)) return font;
  if (font) DeleteObject(font);
  return nullptr;
}

// Carries the wanted size into the enumeration callback and the accepted font out; font stays null
// when no face passes.
struct AnyFace {
  HDC dc;
  int height;
  int weight;
  HFONT font;
};

int CALLBACK TryEnumeratedFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM p) {
  auto* any = reinterpret_cast<AnyFace*>(p);
  // Returning 1 goes on to the next face. Names with a leading @ are the rotated variants for
  // vertical writing.
  if (!(type & TRUETYPE_FONTTYPE) || lf->lfFaceName[0] == L'@') return 1;  // no vertical faces
  HFONT font = MakeFont(any->height, any->weight, lf->lfFaceName);
  if (font && ShowsJapanese(any->dc, font)) {
    any->font = font;
    return 0;
  }
  if (font) DeleteObject(font);
  return 1;
}

}  // namespace

// The caller owns the font returned and frees it with DeleteObject.
HFONT CreateJapaneseFont(int height, int weight, const wchar_t* face) {
  HDC dc = GetDC(nullptr);
  HFONT font = TryFace(dc, height, weight, face);
  // Compared by content, so an equal name from another buffer counts too. A face other than
  // PGothicFace gets the fixed-width list.
  const bool proportional = std::wcscmp(face, PGothicFace) == 0;
  const wchar_t* const* fallbacks = proportional ? PGothicFallbacks : GothicFallbacks;
  const size_t count = proportional ? sizeof PGothicFallbacks / sizeof *PGothicFallbacks
                                    : sizeof GothicFallbacks / sizeof *GothicFallbacks;
  for (size_t i = 0; !font && i < count; i++) font = TryFace(dc, height, weight, fallbacks[i]);
  if (!font) {
    AnyFace any = {dc, height, weight, nullptr};
    LOGFONTW query = {};
    query.lfCharSet = SHIFTJIS_CHARSET;
    EnumFontFamiliesExW(dc, &query, TryEnumeratedFace, reinterpret_cast<LPARAM>(&any), 0);
    font = any.font;
  }
  ReleaseDC(nullptr, dc);
  // Nothing Japanese installed: the face asked for, to whatever the font mapper gives.
  return font ? font : MakeFont(height, weight, face);
}
