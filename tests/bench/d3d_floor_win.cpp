// The floor of the picture's path: the least a Direct3D 9 program must do to show a 480 x 272
// picture that changes at a given rate, paced as the main loop is. Each frame: lock a managed
// 480 x 272 A8R8G8B8 texture, copy a prepared picture in, clear, draw one textured quad with
// DrawPrimitiveUP, Present; between frames, a wait for the next frame's deadline that
// messages end (MsgWaitForMultipleObjects, with a 1 ms timer asked for the run). The loop
// benchmark sets the program's CPU beside this one's.
//
//   d3d_floor.exe FPS SECONDS     frames a second (1-1000), and how long to run (0: until closed)
#include <windows.h>
#include <mmsystem.h>
#include <d3d9.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int Width = 480;
constexpr int Height = 272;

struct Vertex {
  float x, y, z, rhw, u, v;
};
constexpr DWORD VertexFormat = D3DFVF_XYZRHW | D3DFVF_TEX1;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

int64_t Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

// Drains the queue; false once the window is gone.
bool Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return false;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  char* rest = commandLine;
  long fps = std::strtol(rest, &rest, 10);
  const long seconds = std::strtol(rest, &rest, 10);
  if (fps < 1 || fps > 1000) fps = 60;
  timeBeginPeriod(1);

  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = "D3dFloorWindow";
  if (!RegisterClassA(&wc)) return 1;
  RECT r = {0, 0, Width, Height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window = CreateWindowA("D3dFloorWindow", "floor", WS_OVERLAPPEDWINDOW, 100, 0,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance,
                              nullptr);
  if (!window) return 1;
  ShowWindow(window, SW_SHOWNORMAL);

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return 2;
  D3DPRESENT_PARAMETERS pp = {};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  pp.BackBufferWidth = Width;
  pp.BackBufferHeight = Height;
  pp.hDeviceWindow = window;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  IDirect3DDevice9* device = nullptr;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                               D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device)))
    return 3;
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(device->CreateTexture(Width, Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   &texture, nullptr)))
    return 4;

  // Two prepared pictures, shown in turn, so that every frame changes the texture.
  std::vector<uint32_t> pictures[2];
  for (int k = 0; k < 2; k++) {
    pictures[k].resize(size_t(Width) * Height);
    for (int y = 0; y < Height; y++)
      for (int x = 0; x < Width; x++)
        pictures[k][size_t(y) * Width + x] =
            0xFF000000u | uint32_t((x + 64 * k) & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 |
            uint32_t(k * 0xFF);
  }
  const Vertex quad[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
                          {Width - 0.5f, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
                          {-0.5f, Height - 0.5f, 0.0f, 1.0f, 0.0f, 1.0f},
                          {Width - 0.5f, Height - 0.5f, 0.0f, 1.0f, 1.0f, 1.0f}};

  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  const int64_t period = f.QuadPart / fps;
  const int64_t end = seconds > 0 ? Now() + seconds * f.QuadPart : INT64_MAX;
  int64_t deadline = Now();
  for (uint32_t frame = 0; Now() < end; frame++) {
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
      const uint32_t* picture = pictures[frame & 1].data();
      for (int y = 0; y < Height; y++)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                    picture + size_t(y) * Width, Width * sizeof(uint32_t));
      texture->UnlockRect(0);
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    device->SetTexture(0, texture);
    device->SetFVF(VertexFormat);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);

    // To the next deadline; messages end the wait and are handled at once.
    deadline += period;
    if (Now() > deadline + period) deadline = Now();  // fell behind: no burst to catch up
    for (int64_t now = Now(); now < deadline; now = Now()) {
      const DWORD ms = DWORD((deadline - now) * 1000 / f.QuadPart + 1);
      if (MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT) == WAIT_OBJECT_0 &&
          !Pump())
        goto done;
    }
  }
done:
  texture->Release();
  device->Release();
  d3d->Release();
  timeEndPeriod(1);
  return 0;
}
