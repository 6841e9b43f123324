#include "capture/movie_closer.h"

#include <cstdio>

bool MovieCloser::Start(const MovieFileOps& ops, ErrorReason& why) {
  ops_ = &ops;
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = true;
  }
  if (worker.Start(Run, this, why)) return true;
  std::lock_guard<std::mutex> hold(lock_);
  running_ = false;
  return false;
}

bool MovieCloser::Queue(void* movie, const char* path, MovieStreamRate rate) {
  {
    std::unique_lock<std::mutex> hold(lock_);
    released_.wait(hold, [this] { return !running_ || count_ < Slots; });
    if (!running_) return false;
    Item& item = items_[(head_ + count_) % Slots];
    item.movie = movie;
    std::snprintf(item.path, sizeof item.path, "%s", path);
    item.rate = rate;
    count_++;
  }
  worker.Wake();
  return true;
}

// The oldest file queued; its slot stays taken until it is complete.
bool MovieCloser::TakeNext(Item& item) {
  std::lock_guard<std::mutex> hold(lock_);
  if (count_ == 0) return false;
  item = items_[head_];
  return true;
}

void MovieCloser::Run(void* self) {
  MovieCloser& c = *static_cast<MovieCloser*>(self);
  c.ops_->openLibrary();  // held on this thread while it completes files
  Item item;
  bool more = true;
  while (more) {
    more = c.worker.Wait();  // after a stop, what was queued before it is still completed
    while (c.TakeNext(item)) {
      c.ops_->complete(item.movie, item.path, item.rate);
      {
        std::lock_guard<std::mutex> hold(c.lock_);
        c.head_ = (c.head_ + 1) % Slots;
        c.count_--;
      }
      c.released_.notify_all();
    }
  }
  c.ops_->closeLibrary();
}

void MovieCloser::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;  // a file handed over from now on is completed by its owner
  }
  released_.notify_all();
  worker.Stop();  // every file handed over before is complete once it has ended
}
