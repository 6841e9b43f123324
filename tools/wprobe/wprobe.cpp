// wprobe: looks at and drives the windows of other processes from inside Wine, for the
// system tests. Each call prints one JSON value on standard output.
//   wprobe find CLASS [TITLE]          first visible-or-not top-level window of the class
//   wprobe info HWND                   class, title, styles, rectangles, state
//   wprobe list                        every top-level window
//   wprobe boxes                       visible dialog boxes (#32770): caption, texts, buttons
//   wprobe command HWND ID             posts WM_COMMAND ID (IDOK = 1) to a dialog
//   wprobe post|send HWND MSG WPARAM LPARAM
//   wprobe key HWND VK down|up|tap [alt]   real key input (SendInput) to the window
//   wprobe focus HWND                  makes the window the foreground window
//   wprobe children HWND               controls (a control-parent child by its own): class, id, text, style, rect
//   wprobe page HWND                   every child with its font, check state and combo box items
//   wprobe font HWND                   the control's font (WM_GETFONT): height, weight, face,
//                                      charset, the face it resolves to, glyphs of its text
//                                      missing, the text's width on one line in it
//   wprobe icons HWND                  the pixel sizes of the window class's big and small icons
//   wprobe dpichange HWND DPI          WM_DPICHANGED to the window from its own thread, as a move
//                                      to a monitor of that DPI sends it: the window's rectangle
//                                      scaled from the DPI it had (its answer and new rectangle)
//   wprobe cbitems HWND                combo box: items (Unicode), selection, dropped-down rect
//   wprobe cbpick HWND INDEX           selects an item and notifies the parent (CBN_SELCHANGE)
//   wprobe check HWND                  BM_GETCHECK
//   wprobe click HWND                  a real left click in the middle of the window
//   wprobe tab HWND INDEX              TCM_SETCURFOCUS: the tab control changes page and notifies
//   wprobe focused HWND                the control with the keyboard focus in HWND's thread
//   wprobe type TEXT                   real key presses for the digits and letters of TEXT
//   wprobe settext HWND TEXT           WM_SETTEXT (Unicode)
//   wprobe steal MS                    shows a window of its own, makes it the foreground
//                                      window, prints its HWND and keeps it for MS ms
//   wprobe heap HWND [SIZE]            the busy blocks of the window's process's heaps by size
//                                      (with the words of a few blocks of SIZE)
//   wprobe resources PID               the process's GDI and user objects and handles:
//                                      GetGuiResources, GetProcessHandleCount, and counts
//                                      of its own (live entries of its GDI handle table, its
//                                      windows) where Wine's GetGuiResources says nothing
//   wprobe hid                         the device paths of the HID devices present (what
//                                      DirectInput enumerates joysticks from)
#include <windows.h>
#include <commctrl.h>
#include <setupapi.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Json(const wchar_t* w) {
  char utf8[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, utf8, sizeof utf8, nullptr, nullptr);
  if (n <= 0) utf8[0] = 0;
  std::string out = "\"";
  for (const char* p = utf8; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// Every message to a window of the program goes through here: bounded, and given up at once
// when the window's thread has stopped answering, so that a busy or exiting program never
// holds the probe.
LRESULT Send(HWND w, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs = 3000) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(w, message, wParam, lParam, SMTO_ABORTIFHUNG, timeoutMs, &result)) {
    return 0;
  }
  return LRESULT(result);
}

// Captions, labels and button texts are kept by the window system itself and are read
// without a message; only controls that keep their own text (edit and combo boxes) are asked.
std::string TextOf(HWND w) {
  wchar_t buf[2048] = {};
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  const bool topLevel = GetAncestor(w, GA_ROOT) == w;
  if (topLevel || std::wcscmp(cls, L"Static") == 0 || std::wcscmp(cls, L"Button") == 0) {
    InternalGetWindowText(w, buf, 2048);
  } else {
    Send(w, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), 1000);
  }
  buf[2047] = 0;
  return Json(buf);
}

std::string ClassOf(HWND w) {
  wchar_t buf[256] = {};
  GetClassNameW(w, buf, 256);
  return Json(buf);
}

std::string RectJson(const RECT& r) {
  char b[96];
  std::snprintf(b, sizeof b, "[%ld,%ld,%ld,%ld]", long(r.left), long(r.top), long(r.right),
                long(r.bottom));
  return b;
}

std::string InfoJson(HWND w) {
  RECT wr = {}, cr = {};
  GetWindowRect(w, &wr);
  GetClientRect(w, &cr);
  POINT origin = {0, 0};
  ClientToScreen(w, &origin);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  char b[512];
  std::snprintf(b, sizeof b,
                "\"hwnd\":%lu,\"pid\":%lu,\"style\":%lu,\"exstyle\":%lu,\"visible\":%d,"
                "\"iconic\":%d,\"enabled\":%d,\"topmost\":%d,\"rect\":%s,\"client\":%s,"
                "\"client_origin\":[%ld,%ld],\"foreground\":%d",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)),
                static_cast<unsigned long>(pid),
                static_cast<unsigned long>(GetWindowLongA(w, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongA(w, GWL_EXSTYLE)),
                IsWindowVisible(w) ? 1 : 0, IsIconic(w) ? 1 : 0, IsWindowEnabled(w) ? 1 : 0,
                (GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0, RectJson(wr).c_str(),
                RectJson(cr).c_str(), long(origin.x), long(origin.y),
                GetForegroundWindow() == w ? 1 : 0);
  return "{\"class\":" + ClassOf(w) + ",\"title\":" + TextOf(w) + "," + b + "}";
}

HWND ParseHwnd(const char* s) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoul(s, nullptr, 0)));
}

struct ListState {
  std::string out;
  bool dialogsOnly;
};

// A window's controls in z-order, as its dialog keys see them: a child that holds controls of
// its own (WS_EX_CONTROLPARENT, such as a page of a tabbed window) stands for its controls.
void AddControls(HWND parent, std::vector<HWND>& out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
      AddControls(c, out);
    } else {
      out.push_back(c);
    }
  }
}

std::vector<HWND> ControlsOf(HWND parent) {
  std::vector<HWND> out;
  AddControls(parent, out);
  return out;
}

BOOL CALLBACK ListTop(HWND w, LPARAM p) {
  auto* st = reinterpret_cast<ListState*>(p);
  if (st->dialogsOnly) {
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    if (std::wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(w)) return TRUE;
  }
  if (!st->out.empty()) st->out += ",";
  std::string item = InfoJson(w);
  if (st->dialogsOnly) {
    std::string texts, buttons;
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      wchar_t cls[64] = {};
      GetClassNameW(c, cls, 64);
      std::string& dst = std::wcscmp(cls, L"Button") == 0 ? buttons : texts;
      if (std::wcscmp(cls, L"Static") != 0 && &dst == &texts) continue;
      if (!dst.empty()) dst += ",";
      char id[32];
      std::snprintf(id, sizeof id, "%d", GetDlgCtrlID(c));
      dst += &dst == &buttons ? "{\"id\":" + std::string(id) + ",\"text\":" + TextOf(c) + "}"
                              : TextOf(c);
    }
    item.pop_back();
    item += ",\"texts\":[" + texts + "],\"buttons\":[" + buttons + "]}";
  }
  st->out += item;
  return TRUE;
}

void SendKey(WORD vk, bool up) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = WORD(MapVirtualKeyA(vk, 0));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

std::wstring WideArg(const char* s) {
  wchar_t buf[1024] = {};
  MultiByteToWideChar(CP_UTF8, 0, s, -1, buf, 1024);
  return buf;
}

// Fonts are read inside the program's own process by wprobe_hook.dll (a font handle means
// nothing in another process): the face asked for and the face it resolves to, the height
// and weight, and how many characters of the control's text have no glyph.
class FontReader {
 public:
  explicit FontReader(HWND w) {
    section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, ReplyBytes,
                                  L"WprobeHookReply");
    if (section_) reply_ = static_cast<char*>(MapViewOfFile(section_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    module_ = LoadLibraryA("wprobe_hook.dll");
    auto proc = module_ ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
                              GetProcAddress(module_, "WprobeCallWndProc")))
                        : nullptr;
    if (reply_ && proc) {
      hook_ = SetWindowsHookExW(WH_CALLWNDPROC, proc, module_, GetWindowThreadProcessId(w, nullptr));
    }
  }
  ~FontReader() {
    if (hook_) UnhookWindowsHookEx(hook_);
    if (reply_) UnmapViewOfFile(reply_);
    if (section_) CloseHandle(section_);
  }
  std::string Read(HWND control, const wchar_t* query = L"WprobeFontQuery", WPARAM arg = 0) {
    if (!hook_) return "null";
    reply_[0] = 0;
    SendMessageTimeoutW(control, RegisterWindowMessageW(query), arg, 0,
                        SMTO_ABORTIFHUNG, 20000, nullptr);
    return reply_[0] ? std::string(reply_, strnlen(reply_, ReplyBytes)) : "null";
  }

 private:
  static constexpr DWORD ReplyBytes = 16384;
  HANDLE section_ = nullptr;
  char* reply_ = nullptr;
  HMODULE module_ = nullptr;
  HHOOK hook_ = nullptr;
};

std::string ComboJson(HWND w) {
  const int count = int(Send(w, CB_GETCOUNT, 0, 0));
  std::string items;
  for (int i = 0; i < count; i++) {
    wchar_t text[512] = {};
    if (Send(w, CB_GETLBTEXTLEN, WPARAM(i), 0) < 511) {
      Send(w, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    }
    if (i) items += ",";
    items += Json(text);
  }
  RECT dropped = {};
  Send(w, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  char b[160];
  std::snprintf(b, sizeof b, ",\"sel\":%ld,\"dropped\":%s,\"enabled\":%d}",
                long(Send(w, CB_GETCURSEL, 0, 0)), RectJson(dropped).c_str(),
                IsWindowEnabled(w) ? 1 : 0);
  return "{\"items\":[" + items + "]" + b;
}

void ClickAt(HWND w) {
  RECT r = {};
  GetWindowRect(w, &r);
  SetForegroundWindow(GetAncestor(w, GA_ROOT));
  const int cx = GetSystemMetrics(SM_CXSCREEN) - 1, cy = GetSystemMetrics(SM_CYSCREEN) - 1;
  INPUT in[3] = {};
  for (INPUT& i : in) i.type = INPUT_MOUSE;
  in[0].mi.dx = LONG((r.left + r.right) / 2 * 65535 / cx);
  in[0].mi.dy = LONG((r.top + r.bottom) / 2 * 65535 / cy);
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &in[0], sizeof(INPUT));
  Sleep(30);
  SendInput(1, &in[1], sizeof(INPUT));
  Sleep(30);
  SendInput(1, &in[2], sizeof(INPUT));
}

// A plain top-level window that takes the foreground away from the program under test.
int Steal(DWORD ms) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "WprobeFocus";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "WprobeFocus", "wprobe focus", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           600, 600, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return 1;
  SetForegroundWindow(w);
  SetFocus(w);
  std::printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)));
  std::fflush(stdout);
  const DWORD end = GetTickCount() + ms;
  for (DWORD now = GetTickCount(); int32_t(end - now) > 0; now = GetTickCount()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  DestroyWindow(w);
  return 0;
}

// --- the resources a process holds (for the soak benchmark) ---
// Wine's GetGuiResources is a stub that answers 0, so the GDI objects are also counted from
// the process's GDI handle table, which Wine keeps in the process's own memory (the PEB's
// GdiSharedHandleTable: 65536 entries of 24 bytes, the object type in byte 14, 0 when free),
// and the user objects by its windows, top-level and child.
constexpr DWORD GdiTableEntries = 0x10000;
constexpr DWORD GdiEntryBytes = 24;
constexpr DWORD GdiEntryTypeOffset = 14;
constexpr DWORD PebGdiTableOffset = 0x94;  // 32-bit PEB

long CountGdiTable(HANDLE process) {
  using QueryProcess = NTSTATUS(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic = {};
  if (!query || query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) {
    return -1;
  }
  DWORD table = 0;
  SIZE_T got = 0;
  const auto* peb = reinterpret_cast<const char*>(basic.PebBaseAddress);
  if (!ReadProcessMemory(process, peb + PebGdiTableOffset, &table, sizeof table, &got) || !table) {
    return -1;
  }
  static unsigned char entries[GdiTableEntries * GdiEntryBytes];
  if (!ReadProcessMemory(process, reinterpret_cast<const void*>(uintptr_t(table)), entries,
                         sizeof entries, &got) || got != sizeof entries) {
    return -1;
  }
  long live = 0;
  for (DWORD i = 0; i < GdiTableEntries; i++) {
    if (entries[i * GdiEntryBytes + GdiEntryTypeOffset]) live++;
  }
  return live;
}

// Wine's GetProcessHandleCount answers 0 as well; the system's handle list has the truth.
struct HandleEntry {  // SYSTEM_HANDLE_TABLE_ENTRY_INFO, 32-bit
  ULONG ownerPid;
  BYTE objectType;
  BYTE flags;
  USHORT value;
  PVOID object;
  ULONG access;
};
constexpr ULONG SystemHandleList = 16;  // SystemHandleInformation

long CountHandles(DWORD pid) {
  using QuerySystem = NTSTATUS(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<QuerySystem>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return -1;
  std::string buf(1 << 20, '\0');
  for (int tries = 0; tries < 6; tries++) {
    ULONG need = 0;
    const NTSTATUS st = query(SystemHandleList, buf.data(), ULONG(buf.size()), &need);
    if (st == 0) {
      const ULONG count = *reinterpret_cast<const ULONG*>(buf.data());
      const auto* e = reinterpret_cast<const HandleEntry*>(buf.data() + sizeof(ULONG_PTR));
      long mine = 0;
      for (ULONG i = 0; i < count; i++) mine += e[i].ownerPid == pid;
      return mine;
    }
    buf.resize(std::max<size_t>(buf.size() * 2, need + 4096));
  }
  return -1;
}

struct WindowCount {
  DWORD pid;
  long windows;
};

BOOL CALLBACK CountChild(HWND w, LPARAM p) {
  auto* c = reinterpret_cast<WindowCount*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == c->pid) c->windows++;
  return TRUE;
}

BOOL CALLBACK CountTop(HWND w, LPARAM p) {
  CountChild(w, p);
  EnumChildWindows(w, CountChild, p);  // children of children too
  return TRUE;
}

int Resources(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) {
    std::puts("null");
    return 0;
  }
  DWORD handles = 0;
  if (!GetProcessHandleCount(process, &handles)) handles = DWORD(-1);
  WindowCount windows = {pid, 0};
  EnumWindows(CountTop, reinterpret_cast<LPARAM>(&windows));
  std::printf("{\"gdi\":%lu,\"user\":%lu,\"handles\":%ld,\"gdi_table\":%ld,"
              "\"windows\":%ld,\"handle_list\":%ld}\n",
              static_cast<unsigned long>(GetGuiResources(process, GR_GDIOBJECTS)),
              static_cast<unsigned long>(GetGuiResources(process, GR_USEROBJECTS)),
              long(handles), CountGdiTable(process), windows.windows, CountHandles(pid));
  CloseHandle(process);
  return 0;
}

// GUID_DEVINTERFACE_HID
constexpr GUID HidInterfaceClass = {
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

int ListHid() {
  HDEVINFO set = SetupDiGetClassDevsW(&HidInterfaceClass, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  std::string out;
  if (set != INVALID_HANDLE_VALUE) {
    SP_DEVICE_INTERFACE_DATA iface = {};
    iface.cbSize = sizeof iface;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &HidInterfaceClass, i, &iface); i++) {
      union {
        SP_DEVICE_INTERFACE_DETAIL_DATA_W detail;
        char bytes[sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 1024];
      } buffer = {};
      buffer.detail.cbSize = sizeof buffer.detail;
      if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, &buffer.detail, sizeof buffer, nullptr,
                                            nullptr)) {
        continue;
      }
      if (!out.empty()) out += ",";
      out += Json(buffer.detail.DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  std::printf("[%s]\n", out.c_str());
  return 0;
}

int Usage() {
  std::fputs("usage: wprobe find|info|list|boxes|command|post|send|key|focus|children|steal|\n"
             "       page|font|cbitems|cbpick|check|click|tab|focused|type|settext|hid|\n"
             "       heap|resources ...\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "find" && argc >= 3) {
    HWND w = FindWindowA(argv[2], argc >= 4 ? argv[3] : nullptr);
    std::puts(w ? InfoJson(w).c_str() : "null");
    return 0;
  }
  if (cmd == "info" && argc >= 3) {
    HWND w = ParseHwnd(argv[2]);
    std::puts(IsWindow(w) ? InfoJson(w).c_str() : "null");
    return 0;
  }
  if (cmd == "list" || cmd == "boxes") {
    ListState st{"", cmd == "boxes"};
    EnumWindows(ListTop, reinterpret_cast<LPARAM>(&st));
    std::printf("[%s]\n", st.out.c_str());
    return 0;
  }
  if (cmd == "children" && argc >= 3) {
    HWND parent = ParseHwnd(argv[2]);
    std::string out;
    for (HWND c : ControlsOf(parent)) {
      if (!out.empty()) out += ",";
      std::string item = InfoJson(c);
      item.pop_back();
      char id[32];
      std::snprintf(id, sizeof id, "%d", GetDlgCtrlID(c));
      out += item + ",\"id\":" + id + "}";
    }
    std::printf("[%s]\n", out.c_str());
    return 0;
  }
  if (cmd == "command" && argc >= 4) {
    BOOL ok = PostMessageA(ParseHwnd(argv[2]), WM_COMMAND, WPARAM(std::atoi(argv[3])), 0);
    std::printf("%d\n", ok ? 1 : 0);
    return 0;
  }
  if ((cmd == "post" || cmd == "send") && argc >= 6) {
    HWND w = ParseHwnd(argv[2]);
    UINT msg = UINT(std::strtoul(argv[3], nullptr, 0));
    WPARAM wp = WPARAM(std::strtoul(argv[4], nullptr, 0));
    LPARAM lp = LPARAM(std::strtol(argv[5], nullptr, 0));
    if (cmd == "post") {
      std::printf("%d\n", PostMessageA(w, msg, wp, lp) ? 1 : 0);
    } else {
      DWORD_PTR result = 0;
      SendMessageTimeoutA(w, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result);
      std::printf("%ld\n", long(result));
    }
    return 0;
  }
  if (cmd == "focus" && argc >= 3) {
    HWND w = ParseHwnd(argv[2]);
    SetForegroundWindow(w);
    SetFocus(w);
    std::printf("%d\n", GetForegroundWindow() == w ? 1 : 0);
    return 0;
  }
  if (cmd == "key" && argc >= 5) {
    HWND w = ParseHwnd(argv[2]);
    WORD vk = WORD(std::strtoul(argv[3], nullptr, 0));
    const std::string how = argv[4];
    const bool alt = argc >= 6 && std::strcmp(argv[5], "alt") == 0;
    SetForegroundWindow(w);
    if (alt) SendKey(VK_MENU, false);
    if (how == "down" || how == "tap") SendKey(vk, false);
    if (how == "tap") Sleep(60);
    if (how == "up" || how == "tap") SendKey(vk, true);
    if (alt) SendKey(VK_MENU, true);
    std::puts("1");
    return 0;
  }
  if (cmd == "font" && argc >= 3) {
    HWND w = ParseHwnd(argv[2]);
    std::puts(FontReader(w).Read(w).c_str());
    return 0;
  }
  if (cmd == "icons" && argc >= 3) {
    HWND w = ParseHwnd(argv[2]);
    std::puts(FontReader(w).Read(w, L"WprobeIconQuery").c_str());
    return 0;
  }
  if (cmd == "dpichange" && argc >= 4) {
    HWND w = ParseHwnd(argv[2]);
    std::puts(FontReader(w).Read(w, L"WprobeDpiChange", WPARAM(std::strtoul(argv[3], nullptr, 0)))
                  .c_str());
    return 0;
  }
  if (cmd == "heap" && argc >= 3) {
    HWND w = ParseHwnd(argv[2]);
    std::puts(FontReader(w).Read(w, L"WprobeHeapQuery",
                                 WPARAM(argc >= 4 ? std::strtoul(argv[3], nullptr, 0) : 0)).c_str());
    return 0;
  }
  if (cmd == "page" && argc >= 3) {
    // every child at once: as "children", plus font, check state and combo box contents
    HWND parent = ParseHwnd(argv[2]);
    FontReader fonts(parent);
    std::string out;
    for (HWND c : ControlsOf(parent)) {
      if (!out.empty()) out += ",";
      std::string item = InfoJson(c);
      item.pop_back();
      wchar_t cls[64] = {};
      GetClassNameW(c, cls, 64);
      char extra[64];
      std::snprintf(extra, sizeof extra, ",\"id\":%d,\"check\":%ld", GetDlgCtrlID(c),
                    std::wcscmp(cls, L"Button") == 0 ? long(Send(c, BM_GETCHECK, 0, 0)) : -1L);
      item += extra;
      item += ",\"font\":" + fonts.Read(c);
      if (std::wcscmp(cls, L"ComboBox") == 0) item += ",\"combo\":" + ComboJson(c);
      out += item + "}";
    }
    std::printf("[%s]\n", out.c_str());
    return 0;
  }
  if (cmd == "cbitems" && argc >= 3) {
    std::puts(ComboJson(ParseHwnd(argv[2])).c_str());
    return 0;
  }
  if (cmd == "cbpick" && argc >= 4) {
    HWND w = ParseHwnd(argv[2]);
    const int index = std::atoi(argv[3]);
    Send(w, CB_SETCURSEL, WPARAM(index), 0);
    Send(GetParent(w), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(w), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(w));
    std::printf("%ld\n", long(Send(w, CB_GETCURSEL, 0, 0)));
    return 0;
  }
  if (cmd == "check" && argc >= 3) {
    std::printf("%ld\n", long(Send(ParseHwnd(argv[2]), BM_GETCHECK, 0, 0)));
    return 0;
  }
  if (cmd == "click" && argc >= 3) {
    ClickAt(ParseHwnd(argv[2]));
    std::puts("1");
    return 0;
  }
  if (cmd == "tab" && argc >= 4) {
    HWND w = ParseHwnd(argv[2]);
    Send(w, TCM_SETCURFOCUS, WPARAM(std::atoi(argv[3])), 0);
    std::printf("%ld\n", long(Send(w, TCM_GETCURSEL, 0, 0)));
    return 0;
  }
  if (cmd == "focused" && argc >= 3) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(ParseHwnd(argv[2]), nullptr), &info);
    std::printf("{\"focus\":%lu,\"active\":%lu,\"focus_id\":%d}\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.hwndFocus)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.hwndActive)),
                info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : -1);
    return 0;
  }
  if (cmd == "type" && argc >= 3) {
    for (const char* p = argv[2]; *p; p++) {
      const WORD vk = WORD(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
      SendKey(vk, false);
      Sleep(30);
      SendKey(vk, true);
      Sleep(30);
    }
    std::puts("1");
    return 0;
  }
  if (cmd == "settext" && argc >= 4) {
    const std::wstring text = WideArg(argv[3]);
    std::printf("%ld\n", long(Send(ParseHwnd(argv[2]), WM_SETTEXT, 0,
                                            reinterpret_cast<LPARAM>(text.c_str()))));
    return 0;
  }
  if (cmd == "resources" && argc >= 3) return Resources(DWORD(std::strtoul(argv[2], nullptr, 0)));
  if (cmd == "hid") return ListHid();
  if (cmd == "steal" && argc >= 3) return Steal(DWORD(std::strtoul(argv[2], nullptr, 0)));
  return Usage();
}
