#include "common/worker.h"

#include <chrono>
#include <system_error>

namespace {
constexpr char ErrorPart[] = "Quovix";  // a thread that cannot be made: "Quovix Error<step>"
}  // namespace

void Worker::SpawnThread(std::thread& thread, Worker& worker) {
  thread = std::thread(&Worker::RunBody, &worker);
}

bool Worker::Start(Body body, void* context, ErrorReason& why) {
  if (thread_.joinable()) {
    why = {ErrorPart, 0, uint32_t(std::errc::device_or_resource_busy)};
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    woken_ = false;
    stopAsked_ = false;
  }
  body_ = body;
  context_ = context;
  finished_.store(false);
  try {
    spawner(thread_, *this);
  } catch (const std::system_error& e) {
    why = {ErrorPart, 0, uint32_t(e.code().value())};
    finished_.store(true);
    return false;
  }
  return true;
}

void Worker::RunBody() {
  body_(context_);
  finished_.store(true);
}

void Worker::Wake() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    woken_ = true;
  }
  changed_.notify_all();
}

void Worker::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopAsked_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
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
  // wait ends up to a millisecond early (Windows' waits count whole milliseconds), such a loop
  // would ask the system again and again for what is left of that millisecond.
  if (!woken_ && !stopAsked_ && ms > 0) changed_.wait_for(hold, std::chrono::milliseconds(ms));
  woken_ = false;
  return !stopAsked_;
}
