// wprobe_hook.dll: a window-procedure hook that wprobe places on another program's thread
// to read what only that process can: the font a control uses (a GDI handle is valid only
// in its own process). The answer goes back as JSON through a named shared section.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr wchar_t ReplySection[] = L"WprobeHookReply";
constexpr DWORD ReplyBytes = 4096;

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<int*>(found) = 1;
  return 0;
}

void Utf8(const wchar_t* w, char* out, int size) {
  if (WideCharToMultiByte(CP_UTF8, 0, w, -1, out, size, nullptr, nullptr) <= 0) out[0] = 0;
}

void DescribeFont(HWND control, char* out, size_t size) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  LOGFONTW lf = {};
  if (!font || !GetObjectW(font, sizeof lf, &lf)) {
    std::snprintf(out, size, "null");
    return;
  }
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t real[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, real);
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  wchar_t text[512] = {};
  GetWindowTextW(control, text, 512);
  int missing = 0;
  const int n = int(std::wcslen(text));
  if (n > 0) {
    WORD glyphs[512] = {};
    GetGlyphIndicesW(dc, text, n, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
    for (int i = 0; i < n; i++) {
      if (text[i] > L' ' && glyphs[i] == 0xFFFF) missing++;
    }
  }
  SelectObject(dc, old);
  LOGFONTW query = {};
  query.lfCharSet = DEFAULT_CHARSET;
  std::wcsncpy(query.lfFaceName, lf.lfFaceName, LF_FACESIZE - 1);
  int installed = 0;
  EnumFontFamiliesExW(dc, &query, FaceFound, reinterpret_cast<LPARAM>(&installed), 0);
  ReleaseDC(control, dc);
  char face[128], realFace[128];
  Utf8(lf.lfFaceName, face, sizeof face);
  Utf8(real, realFace, sizeof realFace);
  std::snprintf(out, size,
                "{\"face\":\"%s\",\"real_face\":\"%s\",\"height\":%ld,\"weight\":%ld,"
                "\"charset\":%d,\"pitch\":%d,\"italic\":%d,\"cell\":%ld,\"missing\":%d,"
                "\"installed\":%d}",
                face, realFace, long(lf.lfHeight), long(lf.lfWeight), lf.lfCharSet,
                lf.lfPitchAndFamily, lf.lfItalic, long(tm.tmHeight), missing, installed);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK WprobeCallWndProc(int code, WPARAM wParam,
                                                                     LPARAM lParam) {
  static const UINT query = RegisterWindowMessageW(L"WprobeFontQuery");
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call && call->message == query) {
    HANDLE section = OpenFileMappingW(FILE_MAP_WRITE, FALSE, ReplySection);
    if (section) {
      if (char* reply = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0))) {
        DescribeFont(call->hwnd, reply, ReplyBytes);
        UnmapViewOfFile(reply);
      }
      CloseHandle(section);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
