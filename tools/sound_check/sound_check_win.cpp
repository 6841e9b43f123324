// sound_check: drives the sound ring and the WAV writer with the real WinMM devices and
// multimedia file functions, for the system tests. Overlay lines go to standard output.
//   sound_check wav BASE BUFFERS [LIMIT]   writes BUFFERS numbered buffers through the WAV
//                                          writer, with a data limit of LIMIT bytes per file
//                                          (0 or none: the real limit); frame n holds n as
//                                          left = low 16 bits, right = high 16 bits
//   sound_check run BASE SECONDS          capture and playback on the default devices; records
//                                          BASE.wav for SECONDS once both devices run
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/sound.h"
#include "common/overlay_text.h"
#include "capture/sound_machine.h"
#include "capture/wav_file_win.h"
#include "common/message_box.h"
#include "settings/setting_data.h"
#include "common/overlay_text.h"

SettingRecord SettingData = {};

namespace {

std::string printed;  // every distinct overlay line so far, one per line
Sound sound;
WavWriter wavFile{&MmioRiffOps};  // this thread's: the sound pump writes into it

bool WavOpen(const char* base) { return WavWriterOpen(wavFile, base); }
void WavClose() { WavWriterClose(wavFile); }

}  // namespace

// The overlay's part: the sound's texts are printed on standard output instead.
void ShowMessageBox(const char* text) { std::printf("box: %s\n", text); }

void PrintOverlayText(int x, int y, const char* text) {
  char line[300];
  std::snprintf(line, sizeof line, "overlay %d %d %s\n", x, y, text);
  if (printed.find(line) == std::string::npos) {
    printed += line;
    std::fputs(line, stdout);
    std::fflush(stdout);
  }
}

// The sound's error rows, printed at the lines they take when no row is above them.
void PrintOverlayRow(OverlayRow row, const char* text) {
  PrintOverlayText(0, row == OverlayRow::SoundIn ? 0 : row == OverlayRow::SoundOut ? 7 : -1, text);
}

namespace {

int WriteNumbered(const char* base, long buffers, unsigned long limit) {
  if (limit) wavFile.dataLimitBytes = uint32_t(limit);
  static uint8_t block[SoundBufferBytes];
  uint32_t frame = 0;
  if (!WavOpen(base)) std::puts("open failed");
  for (long b = 0; b < buffers; b++) {
    for (uint32_t i = 0; i < SoundBufferBytes; i += 4, frame++) {
      block[i] = uint8_t(frame);
      block[i + 1] = uint8_t(frame >> 8);
      block[i + 2] = uint8_t(frame >> 16);
      block[i + 3] = uint8_t(frame >> 24);
    }
    WavWriterAppend(wavFile, block, SoundBufferBytes);
  }
  WavClose();
  std::printf("parts %d\n", int(wavFile.part));
  return 0;
}

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(f.QuadPart);
}

// Pumps once per 1/60 s, as the main loop does, for at most seconds.
void PumpFor(double seconds) {
  const double end = Now() + seconds;
  while (Now() < end) {
    sound.Pump();
    Sleep(16);
  }
}

int Run(const char* base, double seconds) {
  if (ErrorReason why; !sound.Start(why)) {
    ShowErrorBox(why);
    return 1;
  }
  sound.SetSink(WavWriterSink(wavFile));  // written on this thread, as each buffer comes
  SettingData.wavEnable = 1;
  // A second of sound into a scratch file first: a fresh audio server takes a while to
  // deliver steadily. Not when a device failed, and at most ten seconds.
  char scratch[WavPathBytes];
  std::snprintf(scratch, sizeof scratch, "%s_warmup", base);
  WavOpen(scratch);
  const double giveUp = Now() + 10;
  while (wavFile.dataBytes < 30 * SoundBufferBytes && printed.empty() && Now() < giveUp)
    PumpFor(0.016);
  WavClose();
  std::puts("recording");
  std::fflush(stdout);
  WavOpen(base);
  const double start = Now();
  PumpFor(seconds);
  WavClose();
  std::printf("recorded %.3f\n", Now() - start);
  SettingData.wavEnable = 0;
  PumpFor(0.2);
  sound.Stop();
  std::puts("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 1024);
  if (argc >= 4 && std::strcmp(argv[1], "wav") == 0)
    return WriteNumbered(argv[2], std::atol(argv[3]), argc >= 5 ? std::strtoul(argv[4], nullptr, 0) : 0);
  if (argc >= 4 && std::strcmp(argv[1], "run") == 0) return Run(argv[2], std::atof(argv[3]));
  std::fputs("usage: sound_check wav BASE BUFFERS [LIMIT] | run BASE SECONDS\n", stderr);
  return 2;
}
