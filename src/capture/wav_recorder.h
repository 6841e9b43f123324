// The WAV file of a recording, written on a thread of its own: the sound pump hands each
// captured buffer over and goes on. The queue holds SoundQueueSeconds of sound, the longest
// the disk may fall behind; a buffer that finds it full is not kept, and the file gets as
// much silence in its place once the writer catches up, so the sound after it keeps its time
// beside the movie. Main thread, except where said.
#pragma once
#include <atomic>
#include <cstdint>

#include "capture/record_queue.h"
#include "capture/sound_machine.h"
#include "capture/wav_file_writer.h"
#include "common/take_once.h"

constexpr uint32_t SoundQueueSeconds = 10;
constexpr int32_t SoundQueueBlocks = int32_t(SoundQueueSeconds * 30);  // 30 buffers a second

// What the writer met, once each: the file could not be opened (no "REC" then), or a write
// failed (the file is finished with what it holds).
struct WavReport {
  bool openFailed;
  bool writeFailed;
  uint32_t code;
  bool diskFull;
};

class WavRecorder {
 public:
  // writer: the WAV writer the thread uses alone; diskFull: asked on the thread when a write
  // fails.
  WavRecorder(WavWriter& writer, bool (*diskFull)(), int32_t queueBlocks = SoundQueueBlocks)
      : writer_(writer), diskFull_(diskFull), queueBlocks_(queueBlocks) {}

  // The writer's thread (false with why when it cannot be made). The stop writes
  // everything handed over and finishes an open file.
  bool Start(ErrorReason& why);
  void Stop();

  // F12: a recording into base.wav (its file is opened by the writer); false when it cannot
  // be asked (no writer, no room). The stop returns the sound lost to a full queue, in ms.
  bool StartRecording(const char* base);
  uint32_t StopRecording();
  bool Recording() const { return recording_; }
  // The current recording's file has been opened by the writer.
  bool FileOpen();
  // What the writer met in the current recording, once; false when nothing (a report of a
  // recording that has ended since is dropped).
  bool TakeReport(WavReport& report);
  // Any thread: the sound written into the current file so far (silence for lost buffers
  // included), in buffers of 1/30 s.
  uint32_t BuffersWritten() const { return buffersWritten_.load(std::memory_order_relaxed); }

  // The sound pump's sink: the buffer is copied into the queue, or counted lost.
  void Record(const uint8_t* bytes, uint32_t count);
  SoundSink Sink();

 private:
  static void Handle(void* context, const RecordEntry& e);
  void Append(const uint8_t* bytes);
  void AppendSilence(uint32_t blocks);
  void Report(bool openFailed, uint32_t code, bool diskFull);

  WavWriter& writer_;             // the writer thread's (and the main thread's once it ended)
  bool (*diskFull_)();
  const int32_t queueBlocks_;
  RecordQueue queue_;

  // Main thread.
  bool recording_ = false;       // buffers are handed over
  uint32_t serial_ = 0;          // of the current recording
  uint32_t lostBlocks_ = 0;      // buffers not kept since the last one handed over
  uint32_t lostTotal_ = 0;       // of the current recording

  // Writer thread.
  uint32_t writingSerial_ = 0;
  uint8_t silence_[SoundBufferBytes] = {};  // 16-bit PCM silence

  std::atomic<uint32_t> openedSerial_{0};  // written by the writer, read by the main thread
  std::atomic<uint32_t> buffersWritten_{0};  // written by the writer (zeroed at each file)
  // What the writer met, with the serial of its recording (writer puts, main takes).
  struct SerialReport {
    WavReport report;
    uint32_t serial;
  };
  LockedTakeOnce<SerialReport> report_;
};
