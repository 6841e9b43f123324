#include "capture/name_finder.h"

#include <cstdio>

bool NameFinder::Start(ErrorReason& why) { return worker.Start(Run, this, why); }

void NameFinder::Stop() { worker.Stop(); }

void NameFinder::RequestRecordingBase(const char* timeBase) {
  if (!worker.Started()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    asked_++;
    answered_ = 0;
    std::snprintf(timeBase_, sizeof timeBase_, "%s", timeBase);
  }
  worker.Wake();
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

void NameFinder::Run(void* self) {
  NameFinder& f = *static_cast<NameFinder*>(self);
  while (f.worker.Wait()) {
    std::unique_lock<std::mutex> hold(f.lock_);
    // Requests come faster than a search only when F12 is pressed again and again: the
    // newest is searched, and one asked during the search is searched after it.
    while (f.searched_ != f.asked_ && !f.worker.StopAsked()) {
      const uint32_t serial = f.asked_;
      f.searched_ = serial;
      char timeBase[CapturePathBytes];
      std::snprintf(timeBase, sizeof timeBase, "%s", f.timeBase_);
      hold.unlock();
      char found[CapturePathBytes];
      ChooseRecordingBase(found, timeBase, f.taken_);
      hold.lock();
      if (serial != f.asked_) continue;  // asked again or cancelled meanwhile
      std::snprintf(f.found_, sizeof f.found_, "%s", found);
      f.answered_ = serial;
    }
  }
}
