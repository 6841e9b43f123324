#include "video/screen_device_win.h"

#include "common/message_box.h"
#include "video/picture_quads.h"

namespace {

constexpr char ErrorPart[] = "Direct3D";  // the part named in its error boxes

// The parameters the device really uses (the swap chain's, sizes filled in); the ones it was
// created with, the size taken from the client area, when they cannot be read.
D3DPRESENT_PARAMETERS KeptParameters(IDirect3DDevice9* device, const D3DPRESENT_PARAMETERS& pp,
                                     HWND window) {
  D3DPRESENT_PARAMETERS kept = pp;
  IDirect3DSwapChain9* chain = nullptr;
  if (SUCCEEDED(device->GetSwapChain(0, &chain)) && chain) {
    D3DPRESENT_PARAMETERS actual = {};
    if (SUCCEEDED(chain->GetPresentParameters(&actual)) && actual.BackBufferWidth &&
        actual.BackBufferHeight)
      kept = actual;
    chain->Release();
  }
  if (!kept.BackBufferWidth || !kept.BackBufferHeight) {
    RECT client;
    GetClientRect(window, &client);
    kept.BackBufferWidth = UINT(client.right - client.left);
    kept.BackBufferHeight = UINT(client.bottom - client.top);
  }
  return kept;
}

}  // namespace

bool ScreenDevice::Init(HWND window, ErrorReason& why) {
  d3d_ = Direct3DCreate9(31);
  if (!d3d_) {
    why = {ErrorPart, 0, 0};
    return false;
  }
  D3DDISPLAYMODE mode = {};
  HRESULT hr = d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  if (FAILED(hr)) {
    why = {ErrorPart, 1, uint32_t(hr)};
    Release();
    return false;
  }
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = 0;  // the client area: the picture size
  pp.BackBufferHeight = 0;
  pp.BackBufferFormat = mode.Format;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  // Copy: the aspect-fitted Present passes source and destination rectangles, which a swap
  // chain may be given only when it copies (one back buffer, kept as it was by Present).
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = TRUE;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;

  struct Attempt {
    D3DDEVTYPE type;
    DWORD flags;
  };
  static const Attempt attempts[] = {
      {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING},
      {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
      {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
  };
  // Without FPU_PRESERVE Direct3D sets this thread's x87 unit to single precision for good,
  // and the C library's x87 routines (pow for the gamma tables) would compute in it.
  for (const Attempt& a : attempts) {
    hr = d3d_->CreateDevice(0, a.type, window, a.flags | D3DCREATE_FPU_PRESERVE, &pp, &device_);
    if (SUCCEEDED(hr) && device_) {
      resetParameters_ = KeptParameters(device_, pp, window);
      return true;
    }
    device_ = nullptr;
  }
  why = {ErrorPart, 2, uint32_t(hr)};
  Release();
  return false;
}

// The device before the interface that made it.
void ScreenDevice::Release() {
  if (device_) {
    device_->Release();
    device_ = nullptr;
  }
  if (d3d_) {
    d3d_->Release();
    d3d_ = nullptr;
  }
}

bool ScreenDevice::Ready() {
  if (recovery_.Drawing()) return true;
  if (!device_) return false;
  const uint32_t now = GetTickCount();
  RecoveryAction action = recovery_.Next(now);
  if (action == RecoveryAction::TestLevel) {
    recovery_.LevelTested(uint32_t(device_->TestCooperativeLevel()));
    action = recovery_.Next(now);
  }
  if (action == RecoveryAction::Reset) {
    // Reset writes into what it is given.
    D3DPRESENT_PARAMETERS pp = resetParameters_;
    const HRESULT hr = device_->Reset(&pp);
    recovery_.ResetDone(uint32_t(hr), now);
    // Both textures are managed and come back by themselves; render states, the vertex
    // format and the texture are set again by every draw, and sampler and stage states are
    // never set, so their defaults after a reset are the ones drawn with before.
    if (SUCCEEDED(hr)) resets_++;
  }
  return recovery_.Drawing();
}

bool ScreenDevice::ResizeBackBuffer(uint32_t width, uint32_t height) {
  if (!device_ || !width || !height) return false;
  if (width == resetParameters_.BackBufferWidth && height == resetParameters_.BackBufferHeight)
    return true;
  resetParameters_.BackBufferWidth = width;
  resetParameters_.BackBufferHeight = height;
  if (!recovery_.Drawing()) return false;  // the recovery's reset takes the new size
  D3DPRESENT_PARAMETERS pp = resetParameters_;
  const HRESULT hr = device_->Reset(&pp);
  if (SUCCEEDED(hr)) {
    resets_++;
    return true;
  }
  recovery_.PresentDone(DeviceLostCode);  // tested and reset again from the next pass
  return false;
}

void DrawPicture(ScreenDevice& screen, IDirect3DTexture9* texture, int32_t rotation) {
  IDirect3DDevice9* device = screen.GetDevice();
  if (!device || !texture || !screen.Drawing()) return;
  QuadVertex quad[4];
  ScaledPictureQuad(rotation, int32_t(screen.BackWidth()), int32_t(screen.BackHeight()), quad);
  device->SetTexture(0, texture);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetFVF(QuadVertexFormat);
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, QuadIndices, D3DFMT_INDEX16,
                                 quad, sizeof(QuadVertex));
}
