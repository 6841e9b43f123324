// Prints the gamma tables as quovix.exe computes them: on the thread that created its
// Direct3D device, the way the program creates it, after the device is made. They must equal
// the native build's (gamma_table_native); Direct3D may change the thread's floating-point
// state when it makes a device.
#include <windows.h>

#include <cstdio>

#include "common/message_box.h"
#include "tools/gamma_check/gamma_lines.h"
#include "video/screen_device_win.h"

int main() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "GammaCheck";
  RegisterClassA(&wc);
  HWND window = CreateWindowA("GammaCheck", "GammaCheck", WS_OVERLAPPEDWINDOW, 0, 0, 480, 272,
                              nullptr, nullptr, wc.hInstance, nullptr);
  ScreenDevice screen;
  ErrorReason why;
  if (!window || !screen.Init(window, why)) {
    std::fprintf(stderr, "no Direct3D device: %s Error%d (0x%08X)\n", why.part, why.step,
                 unsigned(why.code));
    return 1;
  }
  unsigned short control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  static const int precisionBits[] = {24, 0, 53, 64};
  std::fprintf(stderr, "x87 precision after the device was made: %d bits\n",
               precisionBits[(control >> 8) & 3]);
  PrintGammaLines();
  screen.Release();
  DestroyWindow(window);
  return 0;
}
