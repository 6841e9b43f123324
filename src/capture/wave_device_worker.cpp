#include "capture/wave_device_worker.h"

#include <system_error>

uint32_t RunWaveJob(const WaveOps& ops, WaveSide side, WaveJob job) {
  if (job == WaveJob::Open) return ops.open(ops.context, side);
  if (job != WaveJob::Close) return 0;
  if (side == WaveSide::In) ops.stop(ops.context);
  ops.reset(ops.context, side);
  for (int32_t i = 0; i < SoundBufferCount; i++) ops.unprepare(ops.context, side, i);
  ops.close(ops.context, side);
  return 0;
}

bool WaveDeviceWorker::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (running_ || thread_.joinable()) return false;
  running_ = true;
  try {
    thread_ = std::thread(&WaveDeviceWorker::Run, this);
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  return true;
}

void WaveDeviceWorker::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void WaveDeviceWorker::Post(WaveSide side, WaveJob job, const WaveOps& ops) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    Slot& slot = slots_[int(side)];
    if (slot.job != WaveJob::None) return;
    slot = {job, ops, false, 0};
    if (!running_) {  // no thread: run here
      slot.result = RunWaveJob(ops, side, job);
      slot.done = true;
      return;
    }
  }
  wake_.notify_one();
}

bool WaveDeviceWorker::TakeDone(WaveSide side, uint32_t& result) {
  std::lock_guard<std::mutex> hold(lock_);
  Slot& slot = slots_[int(side)];
  if (slot.job == WaveJob::None || !slot.done) return false;
  result = slot.result;
  slot = {};
  return true;
}

void WaveDeviceWorker::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  auto next = [&]() -> int {
    for (int s = 0; s < 2; s++)
      if (slots_[s].job != WaveJob::None && !slots_[s].done) return s;
    return -1;
  };
  for (;;) {
    wake_.wait(hold, [&] { return !running_ || next() >= 0; });
    const int s = next();
    if (s < 0) return;  // stopped, every job posted run
    const WaveOps ops = slots_[s].ops;
    const WaveJob job = slots_[s].job;
    hold.unlock();
    const uint32_t result = RunWaveJob(ops, WaveSide(s), job);
    hold.lock();
    slots_[s].result = result;
    slots_[s].done = true;
  }
}
