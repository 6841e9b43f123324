// A result kept for its taker until it is taken, once: the newest put replaces one not yet
// taken. TakeOnce is for one thread; LockedTakeOnce hands the result from one thread (that
// puts) to another (that takes).
#pragma once
#include <mutex>

template <class T>
class TakeOnce {
 public:
  void Put(const T& value) {
    value_ = value;
    due_ = true;
  }
  // The value put since the last take; false when there is none.
  bool Take(T& out) {
    if (!due_) return false;
    out = value_;
    due_ = false;
    return true;
  }
  bool Due() const { return due_; }
  void Clear() { due_ = false; }

 private:
  T value_{};
  bool due_ = false;
};

template <class T>
class LockedTakeOnce {
 public:
  void Put(const T& value) {
    std::lock_guard<std::mutex> hold(lock_);
    result_.Put(value);
  }
  bool Take(T& out) {
    std::lock_guard<std::mutex> hold(lock_);
    return result_.Take(out);
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    result_.Clear();
  }

 private:
  std::mutex lock_;
  TakeOnce<T> result_;  // guarded by lock_
};
