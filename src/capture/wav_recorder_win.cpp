// The WAV writer thread over the multimedia file functions (wav_recorder.h).
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "capture/capture_names.h"
#include "capture/capture_notices_win.h"
#include "capture/record_queue.h"
#include "capture/sound.h"
#include "capture/wav_file.h"
#include "capture/wav_file_win.h"
#include "capture/wav_recorder.h"

namespace {

constexpr int32_t QueueBlocks = int32_t(SoundQueueSeconds * 30);  // 30 buffers a second

enum : int32_t { StartEntry = 1, BlockEntry = 2, StopEntry = 3 };

RecordQueue queue;  // the writer thread's entries; see RecordQueue

// Main thread.
bool recording = false;      // buffers are handed over
uint32_t serial = 0;         // of the current recording
uint32_t lostBlocks = 0;     // buffers not kept since the last one handed over
uint32_t lostTotal = 0;      // of the current recording

// Writer thread.
uint32_t writingSerial = 0;
uint8_t silence[SoundBufferBytes];  // zeros: 16-bit PCM silence

// Written by the writer thread, taken by the main thread; guarded by reportLock.
std::mutex reportLock;
WavReport report;
uint32_t reportSerial = 0;
bool reportPending = false;
std::atomic<uint32_t> openedSerial{0};  // the writer's last file opened, for the main thread

void Report(bool openFailed, uint32_t code, bool diskFull) {
  std::lock_guard<std::mutex> hold(reportLock);
  report = {openFailed, !openFailed, code, diskFull};
  reportSerial = writingSerial;
  reportPending = true;
}

void Append(const uint8_t* bytes) {
  if (!wavFile.wavWriting) return;  // no file, or it met an error
  WavWriterAppend(wavFile, bytes, SoundBufferBytes);
  if (!wavFile.wavWriting && wavFile.writeError)
    Report(false, wavFile.writeError, RecordingDiskFull());
}

void AppendSilence(uint32_t blocks) {
  for (uint32_t i = 0; i < blocks && wavFile.wavWriting; i++) Append(silence);
}

// Runs on the writer thread.
void Handle(void*, const RecordEntry& e) {
  switch (e.kind) {
    case StartEntry:
      if (wavFile.wavWriting) WavClose();
      writingSerial = e.value;
      if (WavOpen(reinterpret_cast<const char*>(e.payload)))
        openedSerial.store(e.value);
      else
        Report(true, 0, false);
      break;
    case BlockEntry:
      AppendSilence(e.value);
      Append(e.block);
      break;
    case StopEntry:
      AppendSilence(e.value);
      if (wavFile.wavWriting) WavClose();
      break;
    default: break;
  }
}

// The sound pump's sink (main thread): the buffer is copied into the queue, or counted lost.
void Record(void*, const uint8_t* bytes, uint32_t count) {
  if (!recording || count != SoundBufferBytes) return;
  uint8_t* block = queue.BeginBlock();
  if (!block) {
    lostBlocks++;
    lostTotal++;
    return;
  }
  std::memcpy(block, bytes, SoundBufferBytes);
  queue.CommitBlock(BlockEntry, lostBlocks);
  lostBlocks = 0;
}

}  // namespace

bool WavRecorderStart() {
  SetSoundSink({Record, nullptr});
  return queue.Start(Handle, nullptr);
}

void WavRecorderStop() {
  if (recording) StopWavRecording();
  queue.Stop();
  SetSoundSink({});
  // The writer has ended: a file its stop never reached (the commands were full) ends here.
  if (wavFile.wavWriting) WavClose();
}

bool StartWavRecording(const char* base) {
  if (recording) StopWavRecording();
  const size_t length = std::strlen(base);
  if (length >= CapturePathBytes) return false;
  // The room is made by the first recording and kept for the run.
  if (!queue.Reserve(QueueBlocks, SoundBufferBytes)) return false;
  if (!queue.PostCommand(StartEntry, serial + 1, base, uint32_t(length + 1))) return false;
  serial++;
  recording = true;
  lostBlocks = 0;
  lostTotal = 0;
  return true;
}

uint32_t StopWavRecording() {
  if (!recording) return 0;
  // Refused only when the writer has RecordCommandSlots commands waiting (F12 pressed dozens
  // of times while it stood still): the file is then finished by the next start or at exit.
  queue.PostCommand(StopEntry, lostBlocks);
  recording = false;
  lostBlocks = 0;
  return lostTotal * 1000 / 30;
}

bool WavRecordingOpen() { return recording && openedSerial.load() == serial; }

bool TakeWavReport(WavReport& out) {
  std::lock_guard<std::mutex> hold(reportLock);
  if (!reportPending) return false;
  reportPending = false;
  if (reportSerial != serial) return false;  // of a recording that has ended since
  out = report;
  return true;
}
