// The presenter: the picture of each pass. It converts the frame the program hands it into
// the picture texture (and into the capture image when the capture side wants one), measures
// the frame rate, and draws the texture turned by the run's rotation. It knows the link and
// the captures only by what it is handed. Main thread.
#pragma once
#include <cstdint>
#include <memory>

#include "common/frame_view.h"
#include "common/picture_sink.h"
#include "video/picture_cache.h"
#include "video/screen_device_win.h"
#include "video/status_text.h"

// What the link says in this pass, read by the program for the presenter.
struct PictureLink {
  bool linkUp;            // a PSP answers
  bool transferOn;        // its screen transfer is on: frames come and are converted
  uint32_t newestNumber;  // the newest frame's number, read without the frame's lock
};

class Presenter {
 public:
  // The picture texture and buffers, the gamma tables, the run's rotation. False when they
  // cannot be made (why: "Quovix Error0" with the failed step's result, for the user); then
  // nothing is left to stop.
  bool Start(ScreenDevice& screen, int32_t rotation, ErrorReason& why);
  void Stop();

  // A pass, in three steps:
  // BeginPass: the new-frame test and its frame-rate sample. True when the pass converts
  // (transfer on, and a texture): then Convert with the newest frame taken from the link.
  bool BeginPass(const ScreenDevice& screen, const PictureLink& link);
  // Converts the frame when that changes the texture, or when the sink wants a capture copy
  // not yet made (into the sink's room when it gives one). While the device cannot draw the
  // texture is left alone, and a capture copy is converted all the same.
  void Convert(const FrameView& frame, bool textureUsable, PictureSink& sink);
  // The capture copy to the sink, in a pass whose sink wanted it. True when the texture took
  // a new conversion in this pass (what is drawn changed).
  bool EndPass(PictureSink& sink);

  // Draws the texture for the run's rotation, inside the scene.
  void Draw(ScreenDevice& screen) const;

  // F1: the frame rate and the format name show or hide.
  void ToggleStatus() { statusOn_ = !statusOn_; }
  // The presenter's part of the status: F1, the measured frame rate and the rotation.
  void FillStatus(StatusSnapshot& status) const;

 private:
  IDirect3DTexture9* texture_ = nullptr;  // 512 x 512 ARGB; rows 0-271 hold the picture
  // Where the capture copy is converted when the texture cannot be used (a lost device) or
  // locked: a screenshot or movie frame must still be the frame, not an older one.
  std::unique_ptr<uint32_t[]> scratch_;
  std::unique_ptr<uint8_t[]> capturePixels_;  // CapturePixelBytes: the capture image
  PictureCache cache_;
  uint32_t cachedResets_ = 0;   // the device's reset count the cache belongs to
  bool transferWasOn_ = false;  // in the previous pass
  int32_t rotation_ = 0;        // startRotate, fixed for the run
  bool statusOn_ = false;
  int64_t frequency_ = 0;       // of the performance counter

  // Of the current pass.
  bool converting_ = false;      // BeginPass found transfer on and a texture
  bool textureChanged_ = false;  // Convert wrote the texture
  bool captureWanted_ = false;   // the sink wanted the frame's capture copy
  uint8_t* captureInto_ = nullptr;  // where it is: capturePixels_ or the sink's room
  uint32_t convertedNumber_ = 0; // the frame Convert was given, and when it arrived
  int64_t convertedArrivedUs_ = 0;

  uint32_t shownFrameNumber_ = 0;  // the newest frame number seen
  int32_t fpsIndex_ = 0;
  int64_t fpsSamples_[FrameRateSamples] = {};
};
