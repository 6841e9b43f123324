#include "video/picture_win.h"

#include "capture/capture_state.h"
#include "capture/movie.h"
#include "capture/screenshot.h"
#include "common/message_box.h"
#include "link/frame_mailbox.h"
#include "link/link_state.h"
#include "video/picture_state.h"
#include "video/picture_texture_win.h"
#include "video/convert.h"
#include "video/gamma.h"
#include "video/picture_cache.h"
#include "video/picture_stats.h"
#include "video/status_text.h"

IDirect3DTexture9* PictureTexture = nullptr;

namespace {

PictureCache pictureCache;                    // main thread
IDirect3DTexture9* cachedTexture = nullptr;   // the texture pictureCache describes
uint32_t cachedResets = 0;                    // the device's reset count it belongs to
bool dispWasOn = false;                       // dispOn in the previous pass
bool textureChanged = false;                  // the pass converted into the texture

// Where the capture copy is converted when the texture cannot be used (a lost device) or
// locked: a screenshot or movie frame must still be the frame, not an older one.
uint32_t captureScratch[PspWidth * (PspHeight + 1)];

int64_t CounterFrequency() {
  static int64_t frequency = 0;
  if (frequency == 0) {
    LARGE_INTEGER f;
    if (QueryPerformanceFrequency(&f)) frequency = f.QuadPart;
  }
  return frequency;
}

// Converts the frame into the texture (and the capture image) when that changes either;
// the mailbox's lock is held for the whole of it, so no half-copied frame is ever converted.
// Returns the number of the frame converted, and in arrivedUs when it reached the PC: the
// link thread may hand over a newer one as soon as the lock is released, and a movie frame
// must be placed (and its rate measured) by its own number and time.
// While the device cannot draw the texture is left alone: nothing would show it, and a lost
// device's textures may not lock; the capture copy is converted all the same.
uint32_t ConvertFrameLocked(const FrameView& frame, bool textureUsable, int64_t& arrivedUs) {
  arrivedUs = frame.arrivedUs;
  pictureStats.Taken(frame.frames, frame.arrivedUs);
  const PictureInputs in = {frame.number, frame.mode,
                            PictureState.gammaActive ? &GammaTables : nullptr, frame.handOffs};
  const bool captureNeeded = CaptureState.captureNeeded != 0;
  if (!pictureCache.NeedsConversion(in, captureNeeded)) return in.frameNumber;
  // The texture is managed: a plain lock of the texels a conversion writes (rows 0-272, the
  // last for FrameOddRows), which is also all the runtime has to upload again.
  D3DLOCKED_RECT locked = {};
  const RECT written = {0, 0, LONG(PspWidth), LONG(PspHeight + 1)};
  const bool lockedOk =
      textureUsable && SUCCEEDED(PictureTexture->LockRect(0, &locked, &written, 0));
  if (!lockedOk || !locked.pBits || locked.Pitch < int32_t(PspWidth * sizeof(uint32_t))) {
    if (lockedOk) PictureTexture->UnlockRect(0);
    // The texture keeps what it had: convert it again as soon as it can be locked.
    pictureCache.Forget();
    if (captureNeeded) {
      ConvertFrame(frame.pixels, in.frameMode, in.gamma, captureScratch, int32_t(PspWidth));
      CopyToCaptureImage(captureScratch, int32_t(PspWidth),
                         CaptureState.CaptureImage + CaptureHeaderBytes);
    }
    return in.frameNumber;
  }
  textureChanged = true;
  uint32_t* texels = static_cast<uint32_t*>(locked.pBits);
  const int32_t pitchTexels = locked.Pitch / int32_t(sizeof(uint32_t));
  ConvertFrame(frame.pixels, in.frameMode, in.gamma, texels, pitchTexels);
  if (captureNeeded)
    CopyToCaptureImage(texels, pitchTexels, CaptureState.CaptureImage + CaptureHeaderBytes);
  PictureTexture->UnlockRect(0);
  pictureCache.Converted(in, captureNeeded);
  return in.frameNumber;
}

uint32_t ConvertNewestFrame(bool textureUsable, int64_t& arrivedUs) {
  return frameMailbox.WithFrame([&](const FrameView& frame) {
    return ConvertFrameLocked(frame, textureUsable, arrivedUs);
  });
}

}  // namespace

bool PictureStart(ScreenDevice& screen, int32_t rotation) {
  ResetPictureState(rotation);
  BuildGammaTables();
  const HRESULT hr = screen.GetDevice()->CreateTexture(
      512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &PictureTexture, nullptr);
  if (FAILED(hr)) {
    PictureTexture = nullptr;
    ShowErrorBox("Quovix", 0, uint32_t(hr));
    return false;
  }
  return true;
}

void PictureRelease() {
  if (PictureTexture) {
    PictureTexture->Release();
    PictureTexture = nullptr;
  }
  cachedTexture = nullptr;
}

bool UpdatePicture(ScreenDevice& screen) {
  PictureStateRecord& ps = PictureState;
  CaptureStateRecord& cs = CaptureState;
  textureChanged = false;

  // The pacer begins a pass as soon as a frame is handed off: no wait for one here.
  const uint32_t number = frameMailbox.Number();
  const bool newFrame = number != ps.shownFrameNumber;
  if (newFrame) ps.shownFrameNumber = number;

  const int32_t rotation = ps.rotation;
  if (linkUp.load()) {
    if (newFrame) {
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      RecordFrameSample(ps.fpsIndex, ps.fpsSamples, now.QuadPart);
    }
    const bool transferOn = dispOn.load() != 0;
    const double rate = ps.statusOn && transferOn
                            ? FrameRate(ps.fpsSamples, ps.fpsIndex, CounterFrequency())
                            : 0.0;
    PrintLinkStatus(true, ps.statusOn != 0, transferOn, rate, rotation);
  } else {
    // The link thread has published "no frame" at the drop: the conversion clears.
    PrintLinkStatus(false, false, false, 0.0, rotation);
  }

  const bool transferOn = dispOn.load() != 0;
  if (transferOn && PictureTexture) {
    if (PictureTexture != cachedTexture || !dispWasOn || screen.ResetCount() != cachedResets) {
      pictureCache.Forget();
      cachedTexture = PictureTexture;
      cachedResets = screen.ResetCount();
    }
    cs.captureNeeded = (cs.screenshotPending || cs.aviRecording) ? 1 : 0;
    int64_t arrivedUs = 0;
    const uint32_t converted = ConvertNewestFrame(screen.Drawing(), arrivedUs);
    // The recorder writes it; a recorder that cannot take it now is asked again next pass.
    if (cs.screenshotPending && HandOverScreenshot(cs.CaptureImage)) cs.screenshotPending = 0;
    if (cs.aviRecording) WriteMovieFrame(cs.CaptureImage, converted, arrivedUs);
  }
  dispWasOn = transferOn;
  return textureChanged;
}

void DrawNewestPicture(ScreenDevice& screen) { DrawPicture(screen, PictureState.rotation); }

void PrintFormatStatus() {
  PrintFormatLine(PictureState.statusOn != 0, frameMailbox.Mode(),
                  RecordingFilesOpen(), PictureState.rotation,
                  CaptureState.aviRecording ? CaptureState.droppedFrames : 0);
}

void ToggleStatus() { PictureState.statusOn = PictureState.statusOn ? 0 : 1; }
