/*
 * Keeps one job slot per side under a mutex: a post fills it, the thread runs the job and marks it
 * done, and taking the result empties it for the next post.
 */
#include "capture/wave_device_worker.h"

uint32_t RunWaveJob(const WaveOps& ops, WaveSide side, WaveJob job) {
  if (job == WaveJob::Open) return ops.open(ops.context, side);
  if (job != WaveJob::Close) return 0;
  if (side == WaveSide::In) ops.stop(ops.context);
  // The reset hands back the queued buffers first, because WinMM refuses to unprepare a header the
  // device still holds.
  ops.reset(ops.context, side);
  for (int32_t i = 0; i < SoundBufferCount; i++) ops.unprepare(ops.context, side, i);
  ops.close(ops.context, side);
  return 0;
}

bool WaveDeviceWorker::Start(ErrorReason& why) { return worker.Start(Run, this, why); }

void WaveDeviceWorker::Stop() { worker.Stop(); }

void WaveDeviceWorker::Post(WaveSide side, WaveJob job, const WaveOps& ops) {
  std::lock_guard<std::mutex> hold(lock_);
  Slot& slot = slots_[int(side)];
  if (slot.job != WaveJob::None) return;
  slot = {job, ops, false, 0};
  if (!worker.Started()) {  // no thread (or stopped): run here
    slot.result = RunWaveJob(ops, side, job);
    slot.done = true;
    return;
  }
  worker.Wake();
}

bool WaveDeviceWorker::TakeDone(WaveSide side, uint32_t& result) {
  std::lock_guard<std::mutex> hold(lock_);
  Slot& slot = slots_[int(side)];
  if (slot.job == WaveJob::None || !slot.done) return false;
  result = slot.result;
  slot = {};
  return true;
}

bool WaveDeviceWorker::RunNext() {
  std::unique_lock<std::mutex> hold(lock_);
  for (int s = 0; s < 2; s++) {
    if (slots_[s].job == WaveJob::None || slots_[s].done) continue;
    // Copied out so that the device call runs unlocked and the main thread need not wait for it;
    // the slot stays put meanwhile, since Post skips an occupied slot and TakeDone one that is not
    // done.
    const WaveOps ops = slots_[s].ops;
    const WaveJob job = slots_[s].job;
    hold.unlock();
    const uint32_t result = RunWaveJob(ops, WaveSide(s), job);
    hold.lock();
    slots_[s].result = result;
    slots_[s].done = true;
    return true;
  }
  return false;
}

void WaveDeviceWorker::Run(void* self) {
  WaveDeviceWorker& w = *static_cast<WaveDeviceWorker*>(self);
  while (w.worker.Wait())
    while (w.RunNext()) {
    }
  // Catches a job posted after the inner loop last found none, so a close is not dropped.
  while (w.RunNext()) {  // stopped: every job posted is run, the input's first
  }
}
