/*
 * Finds a window's DPI and the outer rectangle for a client area at a DPI. Both first try a newer
 * user32 function looked up by name, then fall back on calls that older Windows has too.
 */
#include "common/window_dpi_win.h"

#include "common/dpi_scale.h"

namespace {

// Looked up once: older Windows have neither function, and the program must still start.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

template <class Fn>
Fn User32Function(const char* name) {
  // GetModuleHandle adds no reference to the module, so there is nothing to free.
  HMODULE user32 = GetModuleHandleA("user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                : nullptr;
}

int32_t SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return UsableDpi(dpi);
}

}  // namespace

int32_t WindowDpi(HWND window) {
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (getDpiForWindow && window) {
    const UINT dpi = getDpiForWindow(window);
    // GetDpiForWindow answers 0 for an invalid window, which then gets the system's DPI.
    if (dpi > 0) return UsableDpi(int32_t(dpi));
  }
  return SystemDpi();
}

void AdjustRectForDpi(RECT& rect, DWORD style, DWORD exStyle, int32_t dpi) {
  static const auto adjustForDpi = User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  // A failed call also falls through to the plain function, which takes no DPI. FALSE means no
  // menu bar is counted.
  if (adjustForDpi && adjustForDpi(&rect, style, FALSE, exStyle, UINT(UsableDpi(dpi)))) return;
  AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}
