#include "video/screen_device_win.h"

#include "common/message_box.h"
#include "link/picture_texture_win.h"
#include "video/picture_quads.h"

ScreenDevice screenDevice;

bool ScreenDevice::Init(HWND window) {
  d3d_ = Direct3DCreate9(31);
  if (!d3d_) {
    ShowErrorBox("Direct3D", 0, 0);
    return false;
  }
  D3DDISPLAYMODE mode = {};
  HRESULT hr = d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  if (FAILED(hr)) {
    ShowErrorBox("Direct3D", 1, uint32_t(hr));
    return false;
  }
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = 0;  // the client area: the picture size
  pp.BackBufferHeight = 0;
  pp.BackBufferFormat = mode.Format;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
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
  for (const Attempt& a : attempts) {
    hr = d3d_->CreateDevice(0, a.type, window, a.flags, &pp, &device_);
    if (SUCCEEDED(hr) && device_) return true;
    device_ = nullptr;
  }
  ShowErrorBox("Direct3D", 2, uint32_t(hr));
  return false;
}

void ScreenDevice::Release() {
  if (d3d_) {
    d3d_->Release();
    d3d_ = nullptr;
  }
  if (device_) {
    device_->Release();
    device_ = nullptr;
  }
}

void DrawPicture(ScreenDevice& screen, int32_t rotation) {
  IDirect3DDevice9* device = screen.GetDevice();
  if (!device || !PictureTexture) return;
  device->SetTexture(0, PictureTexture);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetFVF(QuadVertexFormat);
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, QuadIndices, D3DFMT_INDEX16,
                                 PictureQuadFor(rotation), sizeof(QuadVertex));
}
