#include "video/presenter_win.h"

#include <new>

#include "video/convert.h"
#include "video/gamma.h"

bool Presenter::Start(ScreenDevice& screen, int32_t rotation, ErrorReason& why) {
  rotation_ = rotation;
  BuildGammaTables();
  LARGE_INTEGER f;
  frequency_ = QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
  // One row more than the picture: FrameOddRows writes rows 1-272.
  scratch_.reset(new (std::nothrow) uint32_t[PspWidth * (PspHeight + 1)]);
  capturePixels_.reset(new (std::nothrow) uint8_t[CapturePixelBytes]());
  if (!scratch_ || !capturePixels_) {
    Stop();
    why = {"Quovix", 0, uint32_t(E_OUTOFMEMORY)};
    return false;
  }
  const HRESULT hr = screen.GetDevice()->CreateTexture(
      512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr);
  if (FAILED(hr)) {
    texture_ = nullptr;
    Stop();
    why = {"Quovix", 0, uint32_t(hr)};
    return false;
  }
  cache_.Forget();
  return true;
}

void Presenter::Stop() {
  if (texture_) {
    texture_->Release();
    texture_ = nullptr;
  }
  scratch_.reset();
  capturePixels_.reset();
}

bool Presenter::BeginPass(const ScreenDevice& screen, const PictureLink& link) {
  textureChanged_ = false;
  captureWanted_ = false;
  captureInto_ = capturePixels_.get();
  // The pacer begins a pass as soon as a frame is handed off: no wait for one here.
  const bool newFrame = link.newestNumber != shownFrameNumber_;
  shownFrameNumber_ = link.newestNumber;
  if (link.linkUp && newFrame) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    RecordFrameSample(fpsIndex_, fpsSamples_, now.QuadPart);
  }
  // With transfer off the texture keeps the last picture, and no capture is taken.
  converting_ = link.transferOn && texture_;
  if (converting_ && (!transferWasOn_ || screen.ResetCount() != cachedResets_)) {
    cache_.Forget();
    cachedResets_ = screen.ResetCount();
  }
  transferWasOn_ = link.transferOn;
  return converting_;
}

void Presenter::Convert(const FrameView& frame, bool textureUsable, PictureSink& sink) {
  if (!converting_) return;
  // A movie frame is placed (and its rate measured) by the number and time of this frame.
  convertedNumber_ = frame.number;
  convertedArrivedUs_ = frame.arrivedUs;
  captureWanted_ = sink.WantsPicture(frame.number);
  const PictureInputs in = {frame.number, frame.mode, gammaActive ? &GammaTables : nullptr,
                            frame.handOffs};
  if (!cache_.NeedsConversion(in, captureWanted_)) return;
  if (captureWanted_) {
    uint8_t* room = sink.PictureRoom(frame.number);
    captureInto_ = room ? room : capturePixels_.get();
  }
  // Only a copy in capturePixels_ stays for a later pass of the same frame.
  const bool captureKept = captureWanted_ && captureInto_ == capturePixels_.get();
  // The texture is managed: a plain lock of the texels a conversion writes (rows 0-272, the
  // last for FrameOddRows), which is also all the runtime has to upload again.
  D3DLOCKED_RECT locked = {};
  const RECT written = {0, 0, LONG(PspWidth), LONG(PspHeight + 1)};
  const bool lockedOk = textureUsable && SUCCEEDED(texture_->LockRect(0, &locked, &written, 0));
  if (!lockedOk || !locked.pBits || locked.Pitch < int32_t(PspWidth * sizeof(uint32_t))) {
    if (lockedOk) texture_->UnlockRect(0);
    // The texture keeps what it had: convert it again as soon as it can be locked.
    cache_.Forget();
    if (captureWanted_) {
      ConvertFrame(frame.pixels, in.frameMode, in.gamma, scratch_.get(), int32_t(PspWidth));
      CopyToCaptureImage(scratch_.get(), int32_t(PspWidth), captureInto_);
    }
    return;
  }
  textureChanged_ = true;
  uint32_t* texels = static_cast<uint32_t*>(locked.pBits);
  const int32_t pitchTexels = locked.Pitch / int32_t(sizeof(uint32_t));
  ConvertFrame(frame.pixels, in.frameMode, in.gamma, texels, pitchTexels);
  if (captureWanted_) CopyToCaptureImage(texels, pitchTexels, captureInto_);
  texture_->UnlockRect(0);
  cache_.Converted(in, captureKept);
}

bool Presenter::EndPass(PictureSink& sink) {
  // The sink copies what it keeps from the video's buffer: the recorder may take its time.
  if (converting_ && captureWanted_)
    sink.TakePicture({captureInto_, convertedNumber_, convertedArrivedUs_});
  return textureChanged_;
}

void Presenter::Draw(ScreenDevice& screen) const { DrawPicture(screen, texture_, rotation_); }

void Presenter::FillStatus(StatusSnapshot& status) const {
  status.statusOn = statusOn_;
  status.frameRate = FrameRate(fpsSamples_, fpsIndex_, frequency_);
  status.rotation = rotation_;
}
