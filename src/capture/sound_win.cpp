// The wave devices of the sound ring: WinMM input and output on the default devices, with
// callback functions that only report to the ring.
#include <windows.h>
#include <mmsystem.h>

#include "capture/sound.h"
#include "capture/sound_machine.h"
#include "common/overlay_text.h"
#include "settings/setting_data.h"

namespace {

SoundMachine sound;                  // see SoundMachine for who touches what
WAVEHDR headers[SoundBufferCount];   // main thread, and the device that holds the buffer
WAVEFORMATEX waveFormat;             // fixed after SoundInit
HWAVEIN waveIn;                      // main thread
HWAVEOUT waveOut;                    // main thread
SoundSink soundSink;                 // main thread

// The ring index of a header the wave system hands back, or -1 when it is none of ours.
int32_t HeaderIndex(DWORD_PTR header) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(&headers[0]);
  if (header < first) return -1;
  const uintptr_t offset = header - first;
  if (offset % sizeof(WAVEHDR) != 0 || offset / sizeof(WAVEHDR) >= SoundBufferCount) return -1;
  return int32_t(offset / sizeof(WAVEHDR));
}

void CALLBACK WaveInCallback(HWAVEIN, UINT message, DWORD_PTR, DWORD_PTR param1, DWORD_PTR) {
  switch (message) {
    case WIM_OPEN: SoundInputOpened(sound); break;
    case WIM_CLOSE: SoundInputClosed(sound); break;
    case WIM_DATA: SoundInputFilled(sound, HeaderIndex(param1)); break;
    default: break;
  }
}

void CALLBACK WaveOutCallback(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR param1, DWORD_PTR) {
  switch (message) {
    case WOM_OPEN: SoundOutputOpened(sound); break;
    case WOM_CLOSE: SoundOutputClosed(sound); break;
    case WOM_DONE: SoundOutputDone(sound, HeaderIndex(param1)); break;
    default: break;
  }
}

uint32_t Open(WaveSide side) {
  if (side == WaveSide::In)
    return waveInOpen(&waveIn, WAVE_MAPPER, &waveFormat,
                      reinterpret_cast<DWORD_PTR>(WaveInCallback), 0, CALLBACK_FUNCTION);
  return waveOutOpen(&waveOut, WAVE_MAPPER, &waveFormat,
                     reinterpret_cast<DWORD_PTR>(WaveOutCallback), 0, CALLBACK_FUNCTION);
}

uint32_t Prepare(WaveSide side, int32_t index) {
  WAVEHDR& h = headers[index];
  if (!(h.dwFlags & WHDR_PREPARED)) {
    h.dwFlags = 0;
    h.dwBytesRecorded = 0;
  }
  return side == WaveSide::In ? waveInPrepareHeader(waveIn, &h, sizeof h)
                              : waveOutPrepareHeader(waveOut, &h, sizeof h);
}

uint32_t AddBuffer(int32_t index) { return waveInAddBuffer(waveIn, &headers[index], sizeof(WAVEHDR)); }
uint32_t Start() { return waveInStart(waveIn); }
void Stop() { waveInStop(waveIn); }

void Reset(WaveSide side) {
  if (side == WaveSide::In) waveInReset(waveIn);
  else waveOutReset(waveOut);
}

void Write(int32_t index) { waveOutWrite(waveOut, &headers[index], sizeof(WAVEHDR)); }

void Unprepare(WaveSide side, int32_t index) {
  if (side == WaveSide::In) waveInUnprepareHeader(waveIn, &headers[index], sizeof(WAVEHDR));
  else waveOutUnprepareHeader(waveOut, &headers[index], sizeof(WAVEHDR));
}

void Close(WaveSide side) {
  if (side == WaveSide::In) waveInClose(waveIn);
  else waveOutClose(waveOut);
}

uint32_t RecordedBytes(int32_t index) { return headers[index].dwBytesRecorded; }

void Print(int32_t x, int32_t y, const char* line) { PrintOverlayText(x, y, line); }

const WaveOps winmm = {Open,  Prepare,   AddBuffer, Start,         Stop, Reset,
                       Write, Unprepare, Close,     RecordedBytes, Print};

}  // namespace

void SoundInit() {
  waveFormat = {};
  const SoundFormat f;
  waveFormat.wFormatTag = f.formatTag;
  waveFormat.nChannels = f.channels;
  waveFormat.nSamplesPerSec = f.samplesPerSec;
  waveFormat.nAvgBytesPerSec = f.avgBytesPerSec;
  waveFormat.nBlockAlign = f.blockAlign;
  waveFormat.wBitsPerSample = f.bitsPerSample;
  waveFormat.cbSize = f.extraBytes;
  SoundMachineInit(sound);
  for (int32_t i = 0; i < SoundBufferCount; i++) {
    headers[i] = {};
    headers[i].lpData = reinterpret_cast<LPSTR>(sound.data[i]);
    headers[i].dwBufferLength = SoundBufferBytes;
  }
}

void SetSoundSink(SoundSink sink) { soundSink = sink; }

void SoundPump() { SoundMachinePump(sound, winmm, SettingData.wavEnable != 0, soundSink); }

void SoundStop() { SoundMachineStop(sound, winmm); }
