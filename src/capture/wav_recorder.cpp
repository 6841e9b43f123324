#include "capture/wav_recorder.h"

#include <cstring>

namespace {
enum : int32_t { StartEntry = 1, BlockEntry = 2, StopEntry = 3 };
constexpr uint32_t BaseBytes = 256;
}  // namespace

bool WavRecorder::Start(ErrorReason& why) { return queue_.Start(Handle, this, why); }

void WavRecorder::Stop() {
  if (recording_) StopRecording();
  queue_.Stop();
  // The writer has ended: a file its stop never reached (the commands were full) ends here.
  if (writer_.wavWriting) WavWriterClose(writer_);
}

bool WavRecorder::StartRecording(const char* base) {
  if (recording_) StopRecording();
  const size_t length = std::strlen(base);
  if (length >= BaseBytes) return false;
  // The room is made by the first recording and kept for the run.
  if (!queue_.Reserve(queueBlocks_, SoundBufferBytes)) return false;
  if (!queue_.PostCommand(StartEntry, serial_ + 1, base, uint32_t(length + 1))) return false;
  serial_++;
  recording_ = true;
  lostBlocks_ = 0;
  lostTotal_ = 0;
  return true;
}

uint32_t WavRecorder::StopRecording() {
  if (!recording_) return 0;
  // Refused only when the writer has RecordCommandSlots commands waiting (F12 pressed dozens
  // of times while it stood still): the file is then finished by the next start or at exit.
  queue_.PostCommand(StopEntry, lostBlocks_);
  recording_ = false;
  lostBlocks_ = 0;
  return uint32_t(uint64_t(lostTotal_) * 1000 / 30);
}

bool WavRecorder::FileOpen() { return recording_ && openedSerial_.load() == serial_; }

bool WavRecorder::TakeReport(WavReport& out) {
  SerialReport r;
  if (!report_.Take(r) || r.serial != serial_) return false;
  out = r.report;
  return true;
}

void WavRecorder::Record(const uint8_t* bytes, uint32_t count) {
  if (!recording_ || count != SoundBufferBytes) return;
  uint8_t* block = queue_.BeginBlock();
  if (!block) {
    lostBlocks_++;
    lostTotal_++;
    return;
  }
  std::memcpy(block, bytes, SoundBufferBytes);
  queue_.CommitBlock(BlockEntry, lostBlocks_);
  lostBlocks_ = 0;
}

SoundSink WavRecorder::Sink() {
  return {[](void* context, const uint8_t* bytes, uint32_t count) {
            static_cast<WavRecorder*>(context)->Record(bytes, count);
          },
          this};
}

void WavRecorder::Report(bool openFailed, uint32_t code, bool diskFull) {
  report_.Put({{openFailed, !openFailed, code, diskFull}, writingSerial_});
}

void WavRecorder::Append(const uint8_t* bytes) {
  if (!writer_.wavWriting) return;  // no file, or it met an error
  WavWriterAppend(writer_, bytes, SoundBufferBytes);
  if (writer_.wavWriting) buffersWritten_.store(buffersWritten_.load() + 1);
  if (!writer_.wavWriting && writer_.writeError)
    Report(false, writer_.writeError, diskFull_ && diskFull_());
}

void WavRecorder::AppendSilence(uint32_t blocks) {
  for (uint32_t i = 0; i < blocks && writer_.wavWriting; i++) Append(silence_);
}

// Runs on the writer thread.
void WavRecorder::Handle(void* context, const RecordEntry& e) {
  auto* r = static_cast<WavRecorder*>(context);
  switch (e.kind) {
    case StartEntry: {
      if (r->writer_.wavWriting) WavWriterClose(r->writer_);
      r->writingSerial_ = e.value;
      r->buffersWritten_.store(0);
      char base[BaseBytes];
      std::memcpy(base, e.payload, sizeof base);
      base[sizeof base - 1] = '\0';
      if (WavWriterOpen(r->writer_, base))
        r->openedSerial_.store(e.value);
      else
        r->Report(true, 0, false);
      break;
    }
    case BlockEntry:
      r->AppendSilence(e.value);
      r->Append(e.block);
      break;
    case StopEntry:
      r->AppendSilence(e.value);
      if (r->writer_.wavWriting) WavWriterClose(r->writer_);
      break;
    default: break;
  }
}
