// A d3d9.dll that sits in front of the system's real Direct3D 9 and, on cue, makes the
// device lost. Placed beside quovix.exe (with the d3d9=n override) it loads the real d3d9.dll
// from the system folder by its full path and hands out wrappers of IDirect3D9,
// IDirect3DDevice9 and IDirect3DTexture9 whose vtables forward every call to the real
// object, except the few calls a lost device changes.
//
// Cues: a file d3d9_cue.txt beside the DLL, looked for at every Present, TestCooperativeLevel
// and Reset; it is read, deleted, and its lines applied in order:
//   lose          the device is lost: Present and TestCooperativeLevel return
//                 D3DERR_DEVICELOST, Reset fails with it, nothing is presented
//   lose locks    the same, and texture locks fail (D3DERR_INVALIDCALL) until the reset
//   restore       the loss ends: TestCooperativeLevel returns D3DERR_DEVICENOTRESET (and
//                 Present D3DERR_DEVICELOST) until a Reset succeeds
//   resetfail N   the next N Reset calls made when a reset is due fail (D3DERR_DEVICELOST)
//   fatal         the device is broken: Present, TestCooperativeLevel and Reset return
//                 D3DERR_DRIVERINTERNALERROR from then on
// A Reset that is due and not told to fail is the real one, with the caller's parameters.
//
// Start-up faults: QUOVIX_D3D9_FAIL_TEXTURE=N makes the N-th CreateTexture of the run (from
// 1) fail with D3DERR_OUTOFVIDEOMEMORY, and the last Release of the interface, of a device
// and of a texture is logged ("release d3d", "release device", "release texture"), so that
// a test sees what a failed start gave back.
//
// Log: d3d9_proxy.log beside the DLL, one line per event:
//   cue <line>
//   reset <hr> state=<state> presents=<n> scenes=<n> levels=<n> <w>x<h> fmt=<f> count=<c>
//         swap=<s> windowed=<0|1> interval=<i> window=<0|1>
// where the counts are the calls since the loss began (Present, BeginScene,
// TestCooperativeLevel).
//
// It also plays Windows' timing, where Wine has none: an emulated vertical retrace for
// Present and Windows' default timer resolution for the program's waits, each switched by
// an environment variable or a cue, and on request a slow disk under the program's movie and
// WAV writes (windows_timing_win.cpp describes all three and their log).
#define CINTERFACE
#include <windows.h>

#include <d3d9.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "windows_timing_win.h"

// Generic forwarding thunks: thunk k replaces the wrapper in the `this` slot of a stdcall
// call by the real object the wrapper holds and jumps to slot k of the real object's vtable,
// so it serves any method of any interface whatever its arguments.
asm(".text\n"
    ".balign 32\n"
    ".globl _ForwardThunks\n"
    "_ForwardThunks:\n"
    ".set slot, 0\n"
    ".rept 128\n"
    ".balign 32\n"
    "  movl 4(%esp), %eax\n"
    "  movl 4(%eax), %eax\n"
    "  movl %eax, 4(%esp)\n"
    "  movl (%eax), %ecx\n"
    "  jmp *(slot*4)(%ecx)\n"
    ".set slot, slot+1\n"
    ".endr\n");
extern "C" char ForwardThunks[];

namespace {

constexpr int ThunkCount = 128;

struct Wrapper {
  void** vtbl;  // first, as in every COM object
  void* real;   // read by the thunks at offset 4
};

template <class Vtbl>
constexpr int SlotCount() {
  return int(sizeof(Vtbl) / sizeof(void*));
}
static_assert(SlotCount<IDirect3DDevice9Vtbl>() <= ThunkCount);

#define SLOT(Vtbl, method) (int(offsetof(Vtbl, method) / sizeof(void*)))

void FillForwarding(void** vtbl, int slots) {
  for (int k = 0; k < slots; k++) vtbl[k] = ForwardThunks + 32 * k;
}

void* d3dVtbl[SlotCount<IDirect3D9Vtbl>()];
void* deviceVtbl[SlotCount<IDirect3DDevice9Vtbl>()];
void* textureVtbl[SlotCount<IDirect3DTexture9Vtbl>()];

// --- the loss being played (main thread of the program only) ---
enum class Loss { None, Lost, NotReset, Broken };
Loss loss = Loss::None;
bool lockFailsWhileLost = false;
int resetFailuresLeft = 0;
int presentsSinceLoss = 0, scenesSinceLoss = 0, levelsSinceLoss = 0;
char folder[MAX_PATH];  // beside the DLL, with a trailing backslash
int texturesMade = 0;   // CreateTexture calls of the run
int failingTexture = 0;  // QUOVIX_D3D9_FAIL_TEXTURE, 0 for none

const char* LossName(Loss l) {
  switch (l) {
    case Loss::None: return "ok";
    case Loss::Lost: return "lost";
    case Loss::NotReset: return "notreset";
    case Loss::Broken: return "broken";
  }
  return "?";
}

void PathBeside(char* out, const char* name) {
  std::snprintf(out, MAX_PATH, "%s%s", folder, name);
}

}  // namespace

void ProxyLog(const char* format, ...) {
  char path[MAX_PATH];
  PathBeside(path, "d3d9_proxy.log");
  if (FILE* f = std::fopen(path, "a")) {
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

namespace {

void Apply(const char* line) {
  ProxyLog("cue %s", line);
  if (TimingCue(line)) return;
  if (std::strncmp(line, "lose", 4) == 0) {
    if (loss == Loss::None) presentsSinceLoss = scenesSinceLoss = levelsSinceLoss = 0;
    loss = Loss::Lost;
    lockFailsWhileLost = std::strstr(line, "locks") != nullptr;
  } else if (std::strcmp(line, "restore") == 0) {
    if (loss == Loss::Lost) loss = Loss::NotReset;
  } else if (std::strncmp(line, "resetfail ", 10) == 0) {
    resetFailuresLeft = std::atoi(line + 10);
  } else if (std::strcmp(line, "fatal") == 0) {
    if (loss == Loss::None) presentsSinceLoss = scenesSinceLoss = levelsSinceLoss = 0;
    loss = Loss::Broken;
  }
}

void TakeCue() {
  char path[MAX_PATH];
  PathBeside(path, "d3d9_cue.txt");
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return;
  char text[1024] = {};
  if (FILE* f = std::fopen(path, "rb")) {
    std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
  }
  DeleteFileA(path);
  for (char* line = std::strtok(text, "\r\n"); line; line = std::strtok(nullptr, "\r\n")) {
    Apply(line);
  }
}

IDirect3DDevice9* RealDevice(IDirect3DDevice9* self) {
  return static_cast<IDirect3DDevice9*>(reinterpret_cast<Wrapper*>(self)->real);
}

Wrapper* Wrap(void** vtbl, void* real) {
  Wrapper* w = static_cast<Wrapper*>(std::malloc(sizeof(Wrapper)));
  w->vtbl = vtbl;
  w->real = real;
  return w;
}

// --- IDirect3DTexture9 ---
ULONG STDMETHODCALLTYPE TextureRelease(IDirect3DTexture9* self) {
  Wrapper* w = reinterpret_cast<Wrapper*>(self);
  IDirect3DTexture9* real = static_cast<IDirect3DTexture9*>(w->real);
  const ULONG left = real->lpVtbl->Release(real);
  if (left == 0) {
    if (failingTexture) ProxyLog("release texture");
    std::free(w);
  }
  return left;
}

HRESULT STDMETHODCALLTYPE TextureLockRect(IDirect3DTexture9* self, UINT level,
                                          D3DLOCKED_RECT* locked, const RECT* rect,
                                          DWORD flags) {
  if (lockFailsWhileLost && loss != Loss::None) return D3DERR_INVALIDCALL;
  IDirect3DTexture9* real =
      static_cast<IDirect3DTexture9*>(reinterpret_cast<Wrapper*>(self)->real);
  return real->lpVtbl->LockRect(real, level, locked, rect, flags);
}

// --- IDirect3DDevice9 ---
ULONG STDMETHODCALLTYPE DeviceRelease(IDirect3DDevice9* self) {
  IDirect3DDevice9* real = RealDevice(self);
  const ULONG left = real->lpVtbl->Release(real);
  if (left == 0) {
    TimingLogStats("end");
    if (failingTexture) ProxyLog("release device");
    std::free(self);
  }
  return left;
}

HRESULT STDMETHODCALLTYPE DeviceTestCooperativeLevel(IDirect3DDevice9* self) {
  TakeCue();
  levelsSinceLoss++;
  switch (loss) {
    case Loss::None: break;
    case Loss::Lost: return D3DERR_DEVICELOST;
    case Loss::NotReset: return D3DERR_DEVICENOTRESET;
    case Loss::Broken: return D3DERR_DRIVERINTERNALERROR;
  }
  IDirect3DDevice9* real = RealDevice(self);
  return real->lpVtbl->TestCooperativeLevel(real);
}

HRESULT STDMETHODCALLTYPE DeviceReset(IDirect3DDevice9* self, D3DPRESENT_PARAMETERS* pp) {
  TakeCue();
  const Loss before = loss;
  HRESULT hr;
  if (loss == Loss::Lost) {
    hr = D3DERR_DEVICELOST;
  } else if (loss == Loss::Broken) {
    hr = D3DERR_DRIVERINTERNALERROR;
  } else if (resetFailuresLeft > 0) {
    resetFailuresLeft--;
    hr = D3DERR_DEVICELOST;
  } else {
    IDirect3DDevice9* real = RealDevice(self);
    hr = real->lpVtbl->Reset(real, pp);
    if (SUCCEEDED(hr)) {
      loss = Loss::None;
      if (pp) TimingSetInterval(pp->PresentationInterval);
    }
  }
  ProxyLog("reset 0x%08lX state=%s presents=%d scenes=%d levels=%d %ux%u fmt=%u count=%u swap=%u "
      "windowed=%d interval=0x%X window=%d",
      static_cast<unsigned long>(hr), LossName(before), presentsSinceLoss, scenesSinceLoss,
      levelsSinceLoss, pp ? pp->BackBufferWidth : 0, pp ? pp->BackBufferHeight : 0,
      pp ? unsigned(pp->BackBufferFormat) : 0, pp ? pp->BackBufferCount : 0,
      pp ? unsigned(pp->SwapEffect) : 0, pp ? int(pp->Windowed) : -1,
      pp ? unsigned(pp->PresentationInterval) : 0, pp && pp->hDeviceWindow ? 1 : 0);
  return hr;
}

HRESULT STDMETHODCALLTYPE DevicePresent(IDirect3DDevice9* self, const RECT* source,
                                        const RECT* dest, HWND window, const RGNDATA* dirty) {
  TakeCue();
  if (loss != Loss::None) {
    presentsSinceLoss++;
    return loss == Loss::Broken ? D3DERR_DRIVERINTERNALERROR : D3DERR_DEVICELOST;
  }
  IDirect3DDevice9* real = RealDevice(self);
  const int64_t calledAt = TimingNow();
  const HRESULT hr = real->lpVtbl->Present(real, source, dest, window, dirty);
  TimingAfterPresent(calledAt);
  return hr;
}

HRESULT STDMETHODCALLTYPE DeviceBeginScene(IDirect3DDevice9* self) {
  if (loss != Loss::None) scenesSinceLoss++;
  IDirect3DDevice9* real = RealDevice(self);
  return real->lpVtbl->BeginScene(real);
}

HRESULT STDMETHODCALLTYPE DeviceCreateTexture(IDirect3DDevice9* self, UINT width, UINT height,
                                              UINT levels, DWORD usage, D3DFORMAT format,
                                              D3DPOOL pool, IDirect3DTexture9** texture,
                                              HANDLE* shared) {
  if (++texturesMade == failingTexture) {
    ProxyLog("texture %d fails", texturesMade);
    if (texture) *texture = nullptr;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  IDirect3DDevice9* real = RealDevice(self);
  const HRESULT hr = real->lpVtbl->CreateTexture(real, width, height, levels, usage, format,
                                                 pool, texture, shared);
  if (SUCCEEDED(hr) && texture && *texture) {
    *texture = reinterpret_cast<IDirect3DTexture9*>(Wrap(textureVtbl, *texture));
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE DeviceSetTexture(IDirect3DDevice9* self, DWORD stage,
                                           IDirect3DBaseTexture9* texture) {
  Wrapper* w = reinterpret_cast<Wrapper*>(texture);
  if (w && w->vtbl == textureVtbl) texture = static_cast<IDirect3DBaseTexture9*>(w->real);
  IDirect3DDevice9* real = RealDevice(self);
  return real->lpVtbl->SetTexture(real, stage, texture);
}

// --- IDirect3D9 ---
ULONG STDMETHODCALLTYPE D3dRelease(IDirect3D9* self) {
  Wrapper* w = reinterpret_cast<Wrapper*>(self);
  IDirect3D9* real = static_cast<IDirect3D9*>(w->real);
  const ULONG left = real->lpVtbl->Release(real);
  if (left == 0) {
    if (failingTexture) ProxyLog("release d3d");
    std::free(w);
  }
  return left;
}

HRESULT STDMETHODCALLTYPE D3dCreateDevice(IDirect3D9* self, UINT adapter, D3DDEVTYPE type,
                                          HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                                          IDirect3DDevice9** device) {
  IDirect3D9* real = static_cast<IDirect3D9*>(reinterpret_cast<Wrapper*>(self)->real);
  const HRESULT hr = real->lpVtbl->CreateDevice(real, adapter, type, focus, flags, pp, device);
  if (SUCCEEDED(hr) && device && *device) {
    if (pp) TimingSetInterval(pp->PresentationInterval);
    *device = reinterpret_cast<IDirect3DDevice9*>(Wrap(deviceVtbl, *device));
  }
  return hr;
}

void BuildVtables() {
  FillForwarding(d3dVtbl, SlotCount<IDirect3D9Vtbl>());
  d3dVtbl[SLOT(IDirect3D9Vtbl, Release)] = reinterpret_cast<void*>(D3dRelease);
  d3dVtbl[SLOT(IDirect3D9Vtbl, CreateDevice)] = reinterpret_cast<void*>(D3dCreateDevice);

  FillForwarding(deviceVtbl, SlotCount<IDirect3DDevice9Vtbl>());
  deviceVtbl[SLOT(IDirect3DDevice9Vtbl, Release)] = reinterpret_cast<void*>(DeviceRelease);
  deviceVtbl[SLOT(IDirect3DDevice9Vtbl, TestCooperativeLevel)] =
      reinterpret_cast<void*>(DeviceTestCooperativeLevel);
  deviceVtbl[SLOT(IDirect3DDevice9Vtbl, Reset)] = reinterpret_cast<void*>(DeviceReset);
  deviceVtbl[SLOT(IDirect3DDevice9Vtbl, Present)] = reinterpret_cast<void*>(DevicePresent);
  deviceVtbl[SLOT(IDirect3DDevice9Vtbl, BeginScene)] = reinterpret_cast<void*>(DeviceBeginScene);
  deviceVtbl[SLOT(IDirect3DDevice9Vtbl, CreateTexture)] =
      reinterpret_cast<void*>(DeviceCreateTexture);
  deviceVtbl[SLOT(IDirect3DDevice9Vtbl, SetTexture)] = reinterpret_cast<void*>(DeviceSetTexture);

  FillForwarding(textureVtbl, SlotCount<IDirect3DTexture9Vtbl>());
  textureVtbl[SLOT(IDirect3DTexture9Vtbl, Release)] = reinterpret_cast<void*>(TextureRelease);
  textureVtbl[SLOT(IDirect3DTexture9Vtbl, LockRect)] = reinterpret_cast<void*>(TextureLockRect);
}

HMODULE proxyModule = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    proxyModule = instance;
    GetModuleFileNameA(proxyModule, folder, sizeof folder);
    if (char* slash = std::strrchr(folder, '\\')) slash[1] = 0;
    char value[16] = {};
    if (GetEnvironmentVariableA("QUOVIX_D3D9_FAIL_TEXTURE", value, sizeof value) > 0)
      failingTexture = std::atoi(value);
    TimingAttach();
  }
  return TRUE;
}

extern "C" __declspec(dllexport) IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  char system[MAX_PATH], path[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  std::snprintf(path, sizeof path, "%s\\d3d9.dll", system);
  HMODULE realDll = LoadLibraryA(path);
  using Create = IDirect3D9*(WINAPI*)(UINT);
  Create create = realDll ? reinterpret_cast<Create>(
                                     reinterpret_cast<void*>(GetProcAddress(realDll, "Direct3DCreate9")))
                          : nullptr;
  if (!create || create == Direct3DCreate9) {
    ProxyLog("no real d3d9 at %s (module %p, own %p, error %lu)", path, static_cast<void*>(realDll),
        static_cast<void*>(proxyModule), GetLastError());
    return nullptr;
  }
  IDirect3D9* real = create(sdkVersion);
  if (!real) return nullptr;
  BuildVtables();
  ProxyLog("loaded %s", path);
  return reinterpret_cast<IDirect3D9*>(Wrap(d3dVtbl, real));
}
