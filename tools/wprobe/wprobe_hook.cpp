// wprobe_hook.dll: a window-procedure hook that wprobe places on another program's thread
// to read what only that process can: the font a control uses (a GDI handle is valid only
// in its own process). The answer goes back as JSON through a named shared section.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>

namespace {

constexpr wchar_t ReplySection[] = L"WprobeHookReply";
constexpr DWORD ReplyBytes = 16384;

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
  // How wide the text is drawn on one line in this font (whether it fits its control).
  SIZE extent = {};
  if (n > 0) GetTextExtentPoint32W(dc, text, n, &extent);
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
                "\"installed\":%d,\"text_width\":%ld}",
                face, realFace, long(lf.lfHeight), long(lf.lfWeight), lf.lfCharSet,
                lf.lfPitchAndFamily, lf.lfItalic, long(tm.tmHeight), missing, installed,
                long(extent.cx));
}

// The busy blocks of every heap of the process, by size: the sizes holding the most bytes,
// and for the size `dump` the first bytes of the last few blocks, with the module that each
// pointer-like word points into (to tell whose blocks they are).
void DescribeHeaps(size_t dump, char* out, size_t size) {
  HANDLE heaps[64];
  const DWORD n = GetProcessHeaps(64, heaps);
  std::map<size_t, std::pair<long, size_t>> bySize;  // size -> count, bytes
  size_t busy = 0, small = 0;  // small: blocks under 64 KiB (big ones come and go whole)
  long blocks = 0;
  std::string samples;
  int sampled = 0;
  const void* last[8] = {};
  for (DWORD h = 0; h < n && h < 64; h++) {
    if (!HeapLock(heaps[h])) continue;
    PROCESS_HEAP_ENTRY e = {};
    while (HeapWalk(heaps[h], &e)) {
      if (!(e.wFlags & PROCESS_HEAP_ENTRY_BUSY)) continue;
      auto& b = bySize[e.cbData];
      b.first++;
      b.second += e.cbData;
      busy += e.cbData;
      if (e.cbData < 65536) small += e.cbData;
      blocks++;
      if (dump && e.cbData == dump) last[sampled++ % 8] = e.lpData;  // the last 8 of it
    }
    HeapUnlock(heaps[h]);
  }
  for (int j = 0; j < 8 && j < sampled; j++) {
    const DWORD* w = static_cast<const DWORD*>(last[j]);
    char line[512];
    int k = std::snprintf(line, sizeof line, "%s{\"at\":%lu,\"words\":[",
                          samples.empty() ? "" : ",",
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)));
    for (size_t i = 0; i < 12 && i * 4 + 4 <= dump && k < 400; i++) {
      HMODULE m = nullptr;
      char name[64] = "";
      if (w[i] && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     reinterpret_cast<LPCSTR>(uintptr_t(w[i])), &m) && m) {
        char path[MAX_PATH] = "";
        GetModuleFileNameA(m, path, MAX_PATH);
        const char* base = std::strrchr(path, '\\');
        std::snprintf(name, sizeof name, "%s", base ? base + 1 : path);
      }
      k += std::snprintf(line + k, sizeof line - k, "%s\"%08lx%s%s\"", i ? "," : "",
                         static_cast<unsigned long>(w[i]), name[0] ? " " : "", name);
    }
    std::snprintf(line + k, sizeof line - k, "]}");
    samples += line;
  }
  std::multimap<size_t, size_t, std::greater<size_t>> top;  // bytes -> size
  for (auto& [sz, b] : bySize) top.emplace(b.second, sz);
  int k = std::snprintf(out, size,
                        "{\"heaps\":%lu,\"busy\":%lu,\"small\":%lu,\"blocks\":%ld,\"sizes\":[",
                        static_cast<unsigned long>(n), static_cast<unsigned long>(busy),
                        static_cast<unsigned long>(small), blocks);
  int i = 0;
  for (auto& [bytes, sz] : top) {
    if (k > int(size) - 100) break;
    k += std::snprintf(out + k, size - k, "%s[%lu,%ld]", i++ ? "," : "",
                       static_cast<unsigned long>(sz), bySize[sz].first);
  }
  std::snprintf(out + k, size - k, "],\"samples\":[%s]}", samples.substr(0, size - k - 40).c_str());
}

// What Windows does when a window moves to a monitor of another DPI: WM_DPICHANGED with the
// new DPI and a suggested rectangle, the window's client scaled by the ratio of the DPIs. The
// frame around it stays the one the window has (Wine draws frames at the system's DPI).
void ChangeDpi(HWND window, UINT dpi, char* out, size_t size) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  auto getDpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  const int old = getDpi && getDpi(window) ? int(getDpi(window)) : 96;
  RECT r = {}, client = {};
  GetWindowRect(window, &r);
  GetClientRect(window, &client);
  const int frameWidth = (r.right - r.left) - client.right;
  const int frameHeight = (r.bottom - r.top) - client.bottom;
  RECT suggested = {r.left, r.top, r.left + MulDiv(client.right, int(dpi), old) + frameWidth,
                    r.top + MulDiv(client.bottom, int(dpi), old) + frameHeight};
  const LRESULT result = SendMessageW(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                                      reinterpret_cast<LPARAM>(&suggested));
  GetWindowRect(window, &r);
  std::snprintf(out, size, "{\"result\":%ld,\"rect\":[%ld,%ld,%ld,%ld]}", long(result),
                long(r.left), long(r.top), long(r.right), long(r.bottom));
}

// The pixel size of an icon's image, as JSON; null for none.
std::string IconSize(HICON icon) {
  ICONINFO info = {};
  if (!icon || !GetIconInfo(icon, &info)) return "null";
  BITMAP bm = {};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  // A monochrome icon's mask holds the AND and XOR halves one above the other.
  const long height = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return "[" + std::to_string(bm.bmWidth) + "," + std::to_string(height) + "]";
}

// The reply section of wprobe's call, filled by answer.
template <class Answer>
void Reply(Answer answer) {
  HANDLE section = OpenFileMappingW(FILE_MAP_WRITE, FALSE, ReplySection);
  if (!section) return;
  if (char* reply = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0))) {
    answer(reply);
    UnmapViewOfFile(reply);
  }
  CloseHandle(section);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK WprobeCallWndProc(int code, WPARAM wParam,
                                                                     LPARAM lParam) {
  static const UINT query = RegisterWindowMessageW(L"WprobeFontQuery");
  static const UINT heapQuery = RegisterWindowMessageW(L"WprobeHeapQuery");
  static const UINT dpiChange = RegisterWindowMessageW(L"WprobeDpiChange");
  static const UINT iconQuery = RegisterWindowMessageW(L"WprobeIconQuery");
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call && call->message == iconQuery) {
    const std::string big = IconSize(reinterpret_cast<HICON>(GetClassLongPtrW(call->hwnd, GCLP_HICON)));
    const std::string small =
        IconSize(reinterpret_cast<HICON>(GetClassLongPtrW(call->hwnd, GCLP_HICONSM)));
    Reply([&](char* reply) {
      std::snprintf(reply, ReplyBytes, "{\"big\":%s,\"small\":%s}", big.c_str(), small.c_str());
    });
  }
  if (code == HC_ACTION && call && call->message == dpiChange)
    Reply([&](char* reply) { ChangeDpi(call->hwnd, UINT(call->wParam), reply, ReplyBytes); });
  if (code == HC_ACTION && call && call->message == heapQuery) {
    HANDLE section = OpenFileMappingW(FILE_MAP_WRITE, FALSE, ReplySection);
    if (section) {
      if (char* reply = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0))) {
        DescribeHeaps(size_t(call->wParam), reply, ReplyBytes);
        UnmapViewOfFile(reply);
      }
      CloseHandle(section);
    }
  }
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
