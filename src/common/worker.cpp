/*
 * Runs a body on a thread and joins it; the wake and stop signals it relies on are implemented per
 * platform.
 */
#include "common/worker.h"

#include <system_error>

namespace {
constexpr char ErrorPart[] = "Quovix";  // a thread that cannot be made: "Quovix Error<step>"
}  // namespace

void Worker::SpawnThread(std::thread& thread, Worker& worker) {
  thread = std::thread(&Worker::RunBody, &worker);
}

bool Worker::Start(Body body, void* context, ErrorReason& why) {
  // A body that has returned leaves its thread joinable, so Stop must come before another Start.
  if (thread_.joinable()) {
    why = {ErrorPart, 0, uint32_t(std::errc::device_or_resource_busy)};
    return false;
  }
  // Signal, body and context are set before the thread exists, as it may run at once.
  ResetSignal();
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

void Worker::Stop() {
  // Asked before the join, which would otherwise wait forever on a body waiting for work.
  AskStop();
  if (thread_.joinable()) thread_.join();
}
