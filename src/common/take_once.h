// A result handed from one thread to another and taken once: the newest put replaces one
// not yet taken. One writer thread puts, one reader thread takes.
#pragma once
#include <mutex>

template <class T>
class TakeOnce {
 public:
  void Put(const T& value) {
    std::lock_guard<std::mutex> hold(lock_);
    value_ = value;
    pending_ = true;
  }
  // The value put since the last take; false when there is none.
  bool Take(T& out) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!pending_) return false;
    out = value_;
    pending_ = false;
    return true;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    pending_ = false;
  }

 private:
  std::mutex lock_;
  T value_{};             // guarded by lock_
  bool pending_ = false;  // guarded by lock_
};
