// movie_check: drives the movie writer of quovix.exe without a PSP, to look at its files
// with outside tools.
//   movie_check FRAMES [STEP_OF_NUMBERS] [AVIFPS] [NUMBERS_PER_SECOND]
// records FRAMES frames numbered 1000, 1000 + STEP, ... under .\Capture (F12 twice), each
// frame's pixels carrying its number in their first four bytes and its low byte everywhere
// else, and prints the base name used, the slowest hand-over of a frame to the recorder and
// the frames it dropped (frames come at 60 a second, as from the PSP). The frames are given
// as having arrived at NUMBERS_PER_SECOND numbers a second (default 60), so the files take
// the rate measured from that. Message boxes are printed instead of shown.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>

#include "capture/recorder_win.h"
#include "common/message_box.h"
#include "settings/setting_data.h"

void ShowMessageBox(const char* text) { std::printf("box: %s\n", text); }

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 10;
  const long by = argc > 2 ? std::atol(argv[2]) : 1;
  SetDefaultSettings();
  SettingData.aviEnable = 1;
  SettingData.aviFps = argc > 3 ? std::atoi(argv[3]) : 0;
  const double perSecond = argc > 4 ? std::atof(argv[4]) : 60.0;
  CreateDirectoryA(".\\Capture", nullptr);
  // The recorder's images are larger than a thread's stack.
  const std::unique_ptr<Recorder> owned = std::make_unique<Recorder>(WindowsRecorderOps);
  Recorder& recorder = *owned;
  ErrorReason why;
  if (!recorder.Start(why)) {
    ShowErrorBox(why);
    return 1;
  }

  uint32_t number = 1000;
  // F12, then the passes until its names have come and the movie is asked for.
  if (recorder.ToggleRecording() == RecordingToggle::Starting)
    while (recorder.IsRecording() && !recorder.State().aviRecording) {
      if (!recorder.RecordingPass(why)) ShowErrorBox(why);
      Sleep(1);
    }
  std::printf("recording %d\n", recorder.State().aviRecording);
  static uint8_t pixels[CapturePixelBytes];
  LARGE_INTEGER frequency, before, after;
  QueryPerformanceFrequency(&frequency);
  double slowestMs = 0;
  long slowest = -1;
  for (long i = 0; i < frames && recorder.State().aviRecording; i++, number += uint32_t(by)) {
    std::memset(pixels, number & 0xFF, CapturePixelBytes);
    std::memcpy(pixels, &number, 4);
    QueryPerformanceCounter(&before);
    const int64_t arrivedUs = perSecond > 0 ? int64_t(double(number - 1000) * 1e6 / perSecond) : 0;
    // As each pass of the program hands its picture over.
    if (recorder.Sink().WantsPicture(number)) recorder.Sink().TakePicture({pixels, number, arrivedUs});
    QueryPerformanceCounter(&after);
    if (!recorder.RecordingPass(why)) ShowErrorBox(why);
    Sleep(16);
    const double ms = double(after.QuadPart - before.QuadPart) * 1000.0 / double(frequency.QuadPart);
    if (ms > slowestMs) {
      slowestMs = ms;
      slowest = i;
    }
  }
  std::printf("slowest hand-over: frame %ld, %.1f ms; %u dropped\n", slowest, slowestMs,
              unsigned(recorder.State().droppedFrames));
  if (recorder.State().aviRecording) recorder.ToggleRecording();
  recorder.Stop();
  std::printf("recording %d\n", recorder.State().aviRecording);
  return 0;
}
