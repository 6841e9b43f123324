// Checks the proxy's Windows timing by hand: run beside the proxy (d3d9=n,b) with
// QUOVIX_D3D9_RETRACE=60 and QUOVIX_D3D9_TIMER=windows, it prints the median length of
// Sleep(1), of a 1 ms WaitForSingleObject and MsgWaitForMultipleObjects, each without and
// with timeBeginPeriod(1), and the median interval between Presents of a device with
// PresentationInterval ONE and one with IMMEDIATE. Expected in that mode: about 15.6 ms,
// then about 1 ms; about 16.7 ms with ONE, far less with IMMEDIATE.
#include <windows.h>

#include <d3d9.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Rounds = 30;

double NowMs() {
  static LARGE_INTEGER f = {};
  if (!f.QuadPart) QueryPerformanceFrequency(&f);
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

template <class F>
double MedianMs(F step) {
  double took[Rounds];
  for (int i = 0; i < Rounds; i++) {
    const double t0 = NowMs();
    step();
    took[i] = NowMs() - t0;
  }
  std::sort(took, took + Rounds);
  return took[Rounds / 2];
}

void Waits(const char* when, HANDLE event) {
  std::printf("%-28s Sleep(1) %6.2f ms  WaitForSingleObject(1) %6.2f ms  "
              "MsgWaitForMultipleObjects(1) %6.2f ms\n",
              when, MedianMs([] { Sleep(1); }),
              MedianMs([event] { WaitForSingleObject(event, 1); }),
              MedianMs([event] { MsgWaitForMultipleObjects(1, &event, FALSE, 1, 0); }));
}

double PresentMs(IDirect3D9* d3d, HWND window, UINT interval) {
  D3DDISPLAYMODE mode;
  d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferFormat = mode.Format;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.PresentationInterval = interval;
  IDirect3DDevice9* device = nullptr;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                               D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device)))
    return -1;
  device->Present(nullptr, nullptr, nullptr, nullptr);
  const double ms = MedianMs([device] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
  });
  device->Release();
  return ms;
}

}  // namespace

int main() {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  Waits("default timer:", event);
  timeBeginPeriod(1);
  Waits("after timeBeginPeriod(1):", event);
  timeEndPeriod(1);
  Waits("after timeEndPeriod(1):", event);

  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "TimingCheck";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "TimingCheck", "timing check", WS_OVERLAPPEDWINDOW, 0, 0, 320,
                                200, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) {
    std::printf("no Direct3D\n");
    return 1;
  }
  std::printf("Present, interval ONE:       %6.2f ms\n",
              PresentMs(d3d, window, D3DPRESENT_INTERVAL_ONE));
  std::printf("Present, interval IMMEDIATE: %6.2f ms\n",
              PresentMs(d3d, window, D3DPRESENT_INTERVAL_IMMEDIATE));
  d3d->Release();
  DestroyWindow(window);
  CloseHandle(event);
  return 0;
}
