// The wave devices' slow calls, off the main thread: opening a device, and closing it (its
// stop, reset and close, which wait for the audio system). The sound pump posts a job for a
// side and takes its end in a later pass; the buffer calls stay with the pump.
#pragma once
#include <cstdint>
#include <mutex>

#include "capture/sound_machine.h"
#include "common/message_box.h"
#include "common/worker.h"

enum class WaveJob : uint8_t { None, Open, Close };

// The job's calls, in the calling thread: Open is ops.open (its result); Close ends what
// the side holds (the input stopped first), unprepares every buffer and closes (0).
uint32_t RunWaveJob(const WaveOps& ops, WaveSide side, WaveJob job);

class WaveDeviceWorker {
 public:
  ~WaveDeviceWorker() { Stop(); }
  // Starts the thread; false with why when it cannot be made.
  bool Start(ErrorReason& why);
  // The jobs posted are run first (the input's before the output's), then the thread ends.
  void Stop();

  // Main thread: runs the job for the side on the worker's thread; one job per side at a
  // time (a side's job posted while its last one is not taken is ignored). Without the
  // thread the job runs here.
  void Post(WaveSide side, WaveJob job, const WaveOps& ops);
  // Main thread: true once when the side's job has ended, with its result.
  bool TakeDone(WaveSide side, uint32_t& result);

 private:
  struct Slot {
    WaveJob job = WaveJob::None;  // posted and not yet taken
    WaveOps ops = {};
    bool done = false;
    uint32_t result = 0;
  };
  static void Run(void* self);
  bool RunNext();  // the worker's thread: runs the first job not yet run; false when none

  std::mutex lock_;
  Slot slots_[2];          // guarded by lock_: by WaveSide

 public:
  Worker worker;  // declared last: stopped before the slots go; public for tests
};
