// The worker's wake and stop on a condition variable (the portable build; worker.h).
#include <chrono>

#include "common/worker.h"

void Worker::ResetSignal() {
  std::lock_guard<std::mutex> hold(lock_);
  woken_ = false;
  stopAsked_ = false;
}

void Worker::AskStop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopAsked_ = true;
  }
  changed_.notify_all();
}

void Worker::ReleaseSignal() {}

void Worker::Wake() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    woken_ = true;
  }
  changed_.notify_all();
}

bool Worker::StopAsked() {
  std::lock_guard<std::mutex> hold(lock_);
  return stopAsked_;
}

bool Worker::Wait() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return woken_ || stopAsked_; });
  woken_ = false;
  return !stopAsked_;
}

bool Worker::WaitFor(int32_t ms) {
  std::unique_lock<std::mutex> hold(lock_);
  // One wait, not a loop until the steady clock has passed the end: where the system's timed
  // wait ends up to a millisecond early, such a loop would ask the system again and again for
  // what is left of that millisecond.
  if (!woken_ && !stopAsked_ && ms > 0) changed_.wait_for(hold, std::chrono::milliseconds(ms));
  woken_ = false;
  return !stopAsked_;
}
