// The wave devices of the sound ring: WinMM input and output on the default devices, with
// callback functions that only report to the ring.
#include <windows.h>
#include <mmsystem.h>

#include "capture/sound.h"
#include "capture/sound_machine.h"
#include "common/overlay_text.h"
#include "settings/setting_data.h"

// The devices' side of a Sound (the ops' context; the callbacks' instance data).
struct SoundDevices {
  SoundMachine* machine;               // the ring the callbacks report to
  WAVEHDR headers[SoundBufferCount];   // main thread, and the device that holds the buffer
  WAVEFORMATEX waveFormat;             // fixed after Start
  HWAVEIN waveIn;    // the pump, and the device worker while it opens or closes the input
  HWAVEOUT waveOut;  // the pump, and the device worker while it opens or closes the output
};

namespace {

SoundDevices& Of(void* context) { return *static_cast<SoundDevices*>(context); }

// The ring index of a header the wave system hands back, or -1 when it is none of ours.
int32_t HeaderIndex(const SoundDevices& d, DWORD_PTR header) {
  // Addresses below the array are rejected first, as the unsigned subtraction would wrap. With a
  // 48-byte WAVEHDR (64-bit Windows), offset 96 gives 2, while 100 (inside a header) and 384 (past
  // the eighth) give -1.
  const uintptr_t first = reinterpret_cast<uintptr_t>(&d.headers[0]);
  if (header < first) return -1;
  const uintptr_t offset = header - first;
  if (offset % sizeof(WAVEHDR) != 0 || offset / sizeof(WAVEHDR) >= SoundBufferCount) return -1;
  return int32_t(offset / sizeof(WAVEHDR));
}

// Runs on a WinMM thread, where calling wave functions can deadlock, so it only reports. instance
// is the pointer given to Open, so the SoundDevices must outlive the open device.
void CALLBACK WaveInCallback(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                             DWORD_PTR) {
  SoundDevices& d = Of(reinterpret_cast<void*>(instance));
  switch (message) {
    case WIM_OPEN: SoundInputOpened(*d.machine); break;
    case WIM_CLOSE: SoundInputClosed(*d.machine); break;
    case WIM_DATA: SoundInputFilled(*d.machine, HeaderIndex(d, param1)); break;
    default: break;
  }
}

void CALLBACK WaveOutCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                              DWORD_PTR) {
  SoundDevices& d = Of(reinterpret_cast<void*>(instance));
  switch (message) {
    case WOM_OPEN: SoundOutputOpened(*d.machine); break;
    case WOM_CLOSE: SoundOutputClosed(*d.machine); break;
    // WOM_DONE also comes for buffers that Reset returns unplayed.
    case WOM_DONE: SoundOutputDone(*d.machine, HeaderIndex(d, param1)); break;
    default: break;
  }
}

uint32_t Open(void* c, WaveSide side) {
  SoundDevices& d = Of(c);
  const DWORD_PTR instance = reinterpret_cast<DWORD_PTR>(c);
  if (side == WaveSide::In)
    return waveInOpen(&d.waveIn, WAVE_MAPPER, &d.waveFormat,
                      reinterpret_cast<DWORD_PTR>(WaveInCallback), instance, CALLBACK_FUNCTION);
  return waveOutOpen(&d.waveOut, WAVE_MAPPER, &d.waveFormat,
                     reinterpret_cast<DWORD_PTR>(WaveOutCallback), instance, CALLBACK_FUNCTION);
}

uint32_t Prepare(void* c, WaveSide side, int32_t index) {
  SoundDevices& d = Of(c);
  WAVEHDR& h = d.headers[index];
  // A header serves both devices in turn, so flags left by one, such as WHDR_DONE, are cleared
  // before the other prepares it. The recorded count goes too, which is why TakeFilled reads
  // RecordedBytes before preparing for the output.
  if (!(h.dwFlags & WHDR_PREPARED)) {
    h.dwFlags = 0;
    h.dwBytesRecorded = 0;
  }
  return side == WaveSide::In ? waveInPrepareHeader(d.waveIn, &h, sizeof h)
                              : waveOutPrepareHeader(d.waveOut, &h, sizeof h);
}

uint32_t AddBuffer(void* c, int32_t index) {
  return waveInAddBuffer(Of(c).waveIn, &Of(c).headers[index], sizeof(WAVEHDR));
}
uint32_t StartInput(void* c) { return waveInStart(Of(c).waveIn); }
void StopInput(void* c) { waveInStop(Of(c).waveIn); }

// Queued buffers come back through the callbacks as WIM_DATA or WOM_DONE; waveInStop alone returns
// no more than the one being filled.
void Reset(void* c, WaveSide side) {
  if (side == WaveSide::In) waveInReset(Of(c).waveIn);
  else waveOutReset(Of(c).waveOut);
}

// Plays all of dwBufferLength, hence the silence TakeFilled puts after a short recording.
void Write(void* c, int32_t index) {
  waveOutWrite(Of(c).waveOut, &Of(c).headers[index], sizeof(WAVEHDR));
}

void Unprepare(void* c, WaveSide side, int32_t index) {
  SoundDevices& d = Of(c);
  if (side == WaveSide::In) waveInUnprepareHeader(d.waveIn, &d.headers[index], sizeof(WAVEHDR));
  else waveOutUnprepareHeader(d.waveOut, &d.headers[index], sizeof(WAVEHDR));
}

void Close(void* c, WaveSide side) {
  if (side == WaveSide::In) waveInClose(Of(c).waveIn);
  else waveOutClose(Of(c).waveOut);
}

uint32_t RecordedBytes(void* c, int32_t index) { return Of(c).headers[index].dwBytesRecorded; }

// The machine puts the input's error line at the corner and the output's on the line below
// it; each has a top-left row of its own, so that "REC" and the other rows never cover them.
void Print(void*, int32_t, int32_t y, const char* line) {
  PrintOverlayRow(y == 0 ? OverlayRow::SoundIn : OverlayRow::SoundOut, line);
}

// The initializers follow the member order of WaveOps. Reset and Close have the same signature, so
// swapping them would still compile.
WaveOps WinmmOps(SoundDevices& d) {
  WaveOps ops = {Open,  Prepare,   AddBuffer, StartInput,    StopInput, Reset,
                 Write, Unprepare, Close,     RecordedBytes, Print};
  ops.context = &d;
  return ops;
}

}  // namespace

// The pointer stays good because a Sound can't be copied or moved.
Sound::Sound() : devices_(new SoundDevices{}) { devices_->machine = &machine_; }

// Closes no device, so Stop must come first.
Sound::~Sound() { delete devices_; }

bool Sound::Start(ErrorReason& why) {
  WAVEFORMATEX& waveFormat = devices_->waveFormat;
  waveFormat = {};
  const SoundFormat f;
  waveFormat.wFormatTag = f.formatTag;
  waveFormat.nChannels = f.channels;
  waveFormat.nSamplesPerSec = f.samplesPerSec;
  waveFormat.nAvgBytesPerSec = f.avgBytesPerSec;
  waveFormat.nBlockAlign = f.blockAlign;
  waveFormat.wBitsPerSample = f.bitsPerSample;
  waveFormat.cbSize = f.extraBytes;
  SoundMachineInit(machine_);
  if (!deviceWorker_.Start(why)) {
    why.step = SoundThreadStep;
    SoundMachineStop(machine_, WinmmOps(*devices_), nullptr);  // no device opens in a pump
    return false;
  }
  for (int32_t i = 0; i < SoundBufferCount; i++) {
    WAVEHDR& h = devices_->headers[i];
    h = {};
    h.lpData = reinterpret_cast<LPSTR>(machine_.data[i]);
    h.dwBufferLength = SoundBufferBytes;
  }
  return true;
}

void Sound::Pump() {
  SoundMachinePump(machine_, WinmmOps(*devices_), SettingData.wavEnable != 0, sink_,
                   &deviceWorker_);
}

void Sound::Stop() { SoundMachineStop(machine_, WinmmOps(*devices_), &deviceWorker_); }
