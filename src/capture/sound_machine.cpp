#include "capture/sound_machine.h"

#include <cstdio>
#include <cstring>

#include "capture/wave_device_worker.h"


namespace {

// Saves the failing state before overwriting it, since PrintError shows it with the code.
// deviceOpen stays as it was, so a device that opened but failed to start is still closed by
// SoundMachineStop.
template <typename State>
void Fail(SoundSide<State>& side, State state, uint32_t code) {
  side.errorState = int32_t(state);
  side.errorCode = code;
  side.state = State::Failed;
}

template <typename State>
void PrintError(const WaveOps& ops, const SoundSide<State>& side, const char* name, int32_t y) {
  char line[64];
  std::snprintf(line, sizeof line, "%s Error%d (0x%08X)", name, int(side.errorState),
                unsigned(side.errorCode));
  ops.print(ops.context, 0, y, line);
}

int32_t Next(int32_t index) { return (index + 1) % SoundBufferCount; }

// InputState::Starting: every buffer goes to the input device, in ring order, and recording starts.
void QueueAndStart(SoundMachine& m, const WaveOps& ops) {
  m.fillIndex = 0;
  m.requeueIndex = 0;
  m.inputCount = 0;
  for (int32_t i = 0; i < SoundBufferCount; i++) {
    // Clears what the previous run's reset left behind (every queued buffer comes back
    // "filled" with nothing in it).
    m.flags[i].exchange(0);
    uint32_t r = ops.prepare(ops.context, WaveSide::In, i);
    if (r == 0) r = ops.addBuffer(ops.context, i);
    if (r != 0) return Fail(m.in, InputState::Starting, r);
    m.inputCount++;
  }
  const uint32_t r = ops.start(ops.context);
  if (r != 0) return Fail(m.in, InputState::Starting, r);
  m.in.state = InputState::Recording;
}

void CloseInput(SoundMachine& m, const WaveOps& ops) {
  RunWaveJob(ops, WaveSide::In, WaveJob::Close);
  m.in.deviceOpen = false;
  m.inputCount = 0;
}

void CloseOutput(SoundMachine& m, const WaveOps& ops) {
  RunWaveJob(ops, WaveSide::Out, WaveJob::Close);
  m.out.deviceOpen = false;
}

// The side's open or close: made here without a worker; with one, posted in the first pass
// and taken in a later one. True in the pass the job has ended, with its result.
template <typename State>
bool JobEnded(SoundSide<State>& side, WaveSide which, WaveJob job, const WaveOps& ops,
              WaveDeviceWorker* worker, uint32_t& result) {
  if (!worker) {
    result = RunWaveJob(ops, which, job);
    return true;
  }
  if (!side.jobPosted) {
    worker->Post(which, job, ops);
    side.jobPosted = true;
  }
  if (!worker->TakeDone(which, result)) return false;
  side.jobPosted = false;
  return true;
}

void InputStep(SoundMachine& m, const WaveOps& ops, bool wavEnable, WaveDeviceWorker* worker) {
  SoundSide<InputState>& in = m.in;
  switch (in.state) {
    case InputState::Idle:
      if (wavEnable) in.state = InputState::Opening;
      break;
    case InputState::Opening: {
      uint32_t r = 0;
      if (!JobEnded(in, WaveSide::In, WaveJob::Open, ops, worker, r)) break;
      if (r != 0) {
        Fail(in, InputState::Opening, r);
      } else {
        in.deviceOpen = true;
        in.state = InputState::WaitingOpen;
      }
      break;
    }
    case InputState::WaitingOpen:
      if (in.openStatus.load() == OpenStatusOpen) in.state = InputState::Starting;
      break;
    case InputState::Starting:
      QueueAndStart(m, ops);
      break;
    case InputState::Recording:
      if (!wavEnable) in.state = InputState::Closing;
      break;
    case InputState::Closing:
      if (uint32_t r = 0; !JobEnded(in, WaveSide::In, WaveJob::Close, ops, worker, r)) break;
      in.deviceOpen = false;
      m.inputCount = 0;
      in.state = InputState::Idle;
      break;
    case InputState::Failed:
      PrintError(ops, in, "WaveIn", 0);
      break;
  }
}

// Takes back the buffers the input filled, in ring order: each is appended to the WAV file
// and played, unless five are already held, and then simply released.
void TakeFilled(SoundMachine& m, const WaveOps& ops, SoundSink sink) {
  // Stops at the first buffer not yet filled, so a later one can't overtake it in the file.
  while (m.inputCount > 0 && (m.flags[m.fillIndex].load() & BUF_FILLED)) {
    const int32_t i = m.fillIndex;
    ops.unprepare(ops.context, WaveSide::In, i);
    // The buffer is with neither device now: any other bit on it is stale.
    m.flags[i].fetch_and(~(BUF_FILLED | BUF_RELEASED | BUF_PLAYING));
    // A buffer returned early (the device stopped) carries fewer bytes: the rest is
    // silence rather than the sound of an earlier pass.
    const uint32_t recorded = ops.recordedBytes(ops.context, i) & ~3u;
    // recorded was rounded down to whole 4-byte frames: 5879 bytes count as 5876, and the last 4
    // become silence.
    if (recorded < SoundBufferBytes)
      std::memset(m.data[i] + recorded, 0, SoundBufferBytes - recorded);
    if (sink.record) sink.record(sink.context, m.data[i], SoundBufferBytes);
    // Counts the buffers before this one that have not gone back to the input: with fillIndex 1
    // and requeueIndex 6, (1 - 6 + 8) % 8 = 3, namely 6, 7 and 0. Adding the count keeps the
    // remainder from going negative.
    const int32_t held = (m.fillIndex - m.requeueIndex + SoundBufferCount) % SoundBufferCount;
    if (held >= SoundMaxPlaying) {
      m.flags[i].fetch_or(BUF_RELEASED);
    } else {
      ops.prepare(ops.context, WaveSide::Out, i);
      ops.write(ops.context, i);
      // Or-ed in, not stored: the output callback may already have set BUF_RELEASED since the
      // write.
      m.flags[i].fetch_or(BUF_PLAYING);
    }
    m.inputCount--;
    m.fillIndex = Next(i);
  }
}

// Gives released buffers back to the input, strictly in ring order.
void Requeue(SoundMachine& m, const WaveOps& ops) {
  // A buffer TakeFilled released unplayed waits here behind older ones still playing, because the
  // input must get buffers in the order fillIndex expects them back.
  while (m.inputCount < SoundBufferCount && (m.flags[m.requeueIndex].load() & BUF_RELEASED)) {
    const int32_t i = m.requeueIndex;
    // Cleared before addBuffer: from then on the input callback may set BUF_FILLED, which a later
    // clear would lose.
    const int32_t was = m.flags[i].exchange(0);
    if (was & BUF_PLAYING) ops.unprepare(ops.context, WaveSide::Out, i);
    ops.prepare(ops.context, WaveSide::In, i);
    ops.addBuffer(ops.context, i);
    m.inputCount++;
    m.requeueIndex = Next(i);
  }
}

void OutputStep(SoundMachine& m, const WaveOps& ops, bool wavEnable, SoundSink sink,
                WaveDeviceWorker* worker) {
  SoundSide<OutputState>& out = m.out;
  switch (out.state) {
    case OutputState::Idle:
      if (wavEnable) out.state = OutputState::Opening;
      break;
    case OutputState::Opening: {
      uint32_t r = 0;
      if (!JobEnded(out, WaveSide::Out, WaveJob::Open, ops, worker, r)) break;
      if (r != 0) {
        Fail(out, OutputState::Opening, r);
      } else {
        out.deviceOpen = true;
        out.state = OutputState::WaitingOpen;
      }
      break;
    }
    case OutputState::WaitingOpen:
      if (m.in.state == InputState::Recording && out.openStatus.load() == OpenStatusOpen) out.state = OutputState::Playing;
      break;
    case OutputState::Playing:
      if (!wavEnable) {
        out.state = OutputState::Closing;
        break;
      }
      TakeFilled(m, ops, sink);
      Requeue(m, ops);
      break;
    case OutputState::Closing:
      if (uint32_t r = 0; !JobEnded(out, WaveSide::Out, WaveJob::Close, ops, worker, r)) break;
      out.deviceOpen = false;
      out.state = OutputState::Idle;
      break;
    case OutputState::Failed:
      PrintError(ops, out, "WaveOut", 7);
      break;
  }
}

bool IsRingIndex(int32_t index) { return index >= 0 && index < SoundBufferCount; }

}  // namespace

// Written low byte first, so neither the host's byte order nor the padding of SoundFormat shows in
// the result: 44100 (0xAC44) becomes 44 AC 00 00 at offset 4.
void SoundFormatBytesOf(const SoundFormat& f, uint8_t (&b)[SoundFormatBytes]) {
  auto put16 = [&](int at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    put16(at, uint16_t(v));
    put16(at + 2, uint16_t(v >> 16));
  };
  put16(0, f.formatTag);
  put16(2, f.channels);
  put32(4, f.samplesPerSec);
  put32(8, f.avgBytesPerSec);
  put16(12, f.blockAlign);
  put16(14, f.bitsPerSample);
  put16(16, f.extraBytes);
}

void SoundMachineInit(SoundMachine& m) {
  std::memset(m.data, 0, sizeof m.data);
  for (auto& f : m.flags) f.store(0);
  m.fillIndex = 0;
  m.requeueIndex = 0;
  m.inputCount = 0;
  m.in.state = InputState::Idle;
  m.out.state = OutputState::Idle;
  m.in.deviceOpen = false;
  m.out.deviceOpen = false;
  m.in.jobPosted = false;
  m.out.jobPosted = false;
  m.stopped = false;
}

void SoundMachinePump(SoundMachine& m, const WaveOps& ops, bool wavEnable, SoundSink sink,
                      WaveDeviceWorker* worker) {
  if (m.stopped) return;
  InputStep(m, ops, wavEnable, worker);
  OutputStep(m, ops, wavEnable, sink, worker);
}

namespace {
// Shutdown: a job still on the worker has run (Stop); its end is taken as the pump would.
template <typename State>
void TakeLastJob(SoundSide<State>& side, WaveSide which, State opening,
                 WaveDeviceWorker& worker) {
  uint32_t r = 0;
  if (!side.jobPosted || !worker.TakeDone(which, r)) return;
  side.jobPosted = false;
  if (side.state == opening) side.deviceOpen = r == 0;
  else side.deviceOpen = false;  // closed
}
}  // namespace

void SoundMachineStop(SoundMachine& m, const WaveOps& ops, WaveDeviceWorker* worker) {
  if (m.stopped) return;
  if (worker) {
    worker->Stop();
    TakeLastJob(m.in, WaveSide::In, InputState::Opening, *worker);
    TakeLastJob(m.out, WaveSide::Out, OutputState::Opening, *worker);
  }
  // An exiting process that leaves a device running can take the audio system's threads
  // down with it mid-call, so the devices are closed here, the input first.
  if (m.in.deviceOpen) CloseInput(m, ops);
  if (m.out.deviceOpen) CloseOutput(m, ops);
  m.in.state = InputState::Failed;
  m.out.state = OutputState::Failed;
  m.stopped = true;
}

void SoundInputOpened(SoundMachine& m) { m.in.openStatus.store(OpenStatusOpen); }
void SoundInputClosed(SoundMachine& m) { m.in.openStatus.store(OpenStatusClosed); }
void SoundOutputOpened(SoundMachine& m) { m.out.openStatus.store(OpenStatusOpen); }
void SoundOutputClosed(SoundMachine& m) { m.out.openStatus.store(OpenStatusClosed); }

void SoundInputFilled(SoundMachine& m, int32_t index) {
  if (IsRingIndex(index)) m.flags[index].fetch_or(BUF_FILLED);
}

// Leaves BUF_PLAYING set, which tells Requeue to unprepare the header for the output.
void SoundOutputDone(SoundMachine& m, int32_t index) {
  if (IsRingIndex(index)) m.flags[index].fetch_or(BUF_RELEASED);
}
