#include "capture/name_finder.h"

#include <cstdio>
#include <system_error>

bool NameFinder::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (running_ || thread_.joinable()) return false;
  running_ = true;
  try {
    thread_ = std::thread(&NameFinder::Run, this);
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  return true;
}

void NameFinder::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void NameFinder::RequestRecordingBase(const char* timeBase) {
  std::unique_lock<std::mutex> hold(lock_);
  asked_++;
  answered_ = 0;
  std::snprintf(timeBase_, sizeof timeBase_, "%s", timeBase);
  if (running_) {
    hold.unlock();
    wake_.notify_one();
    return;
  }
  // No thread: found here, as it is asked for.
  ChooseRecordingBase(found_, timeBase_, taken_);
  answered_ = searched_ = asked_;
}

bool NameFinder::TakeRecordingBase(char (&base)[CapturePathBytes]) {
  std::lock_guard<std::mutex> hold(lock_);
  if (answered_ == 0 || answered_ != asked_) return false;
  std::snprintf(base, sizeof base, "%s", found_);
  answered_ = 0;
  return true;
}

void NameFinder::Cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  asked_++;  // an answer in the making is for a request nobody waits for
  searched_ = asked_;
  answered_ = 0;
}

void NameFinder::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [&] { return !running_ || searched_ != asked_; });
    if (!running_) return;
    const uint32_t serial = asked_;
    searched_ = serial;
    char timeBase[CapturePathBytes];
    std::snprintf(timeBase, sizeof timeBase, "%s", timeBase_);
    hold.unlock();
    char found[CapturePathBytes];
    ChooseRecordingBase(found, timeBase, taken_);
    hold.lock();
    if (serial != asked_) continue;  // asked again or cancelled meanwhile
    std::snprintf(found_, sizeof found_, "%s", found);
    answered_ = serial;
  }
}
