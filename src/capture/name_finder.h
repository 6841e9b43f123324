// Finding a free name in Capture asks the file system up to 200 times (F12: every base of
// the second, for its ".avi" and its ".wav"), which the main thread must not wait for. The
// finder does it on a thread of its own: the main thread asks for the base of a recording
// and takes the answer in a later pass.
#pragma once
#include <cstdint>
#include <mutex>

#include "capture/capture_names.h"
#include "common/message_box.h"
#include "common/worker.h"

class NameFinder {
 public:
  explicit NameFinder(CaptureFileTaken taken = CaptureFileExists) : taken_(taken) {}
  ~NameFinder() { Stop(); }

  // Starts the thread; false with why when it cannot be made (nothing is found then).
  bool Start(ErrorReason& why);
  void Stop();  // the search in progress ends first; main thread

  // Main thread. The first free recording base of the time base (ChooseRecordingBase); an
  // earlier request not yet answered or taken is dropped. Without the thread nothing is
  // asked (the caller's Start has failed).
  void RequestRecordingBase(const char* timeBase);
  // Main thread: true once, with the base asked for last, when it has been found.
  bool TakeRecordingBase(char (&base)[CapturePathBytes]);
  // Main thread: the request asked for last is dropped, answered or not.
  void Cancel();

  Worker worker;  // public for tests that make its start fail

 private:
  static void Run(void* self);

  const CaptureFileTaken taken_;
  std::mutex lock_;
  char timeBase_[CapturePathBytes] = {};  // guarded by lock_: the time base of request asked_
  char found_[CapturePathBytes] = {};  // guarded by lock_: the answer to request answered_
  uint32_t asked_ = 0;    // guarded by lock_: serial of the newest request (main thread)
  uint32_t searched_ = 0;  // guarded by lock_: serial of the request taken up by the thread
  uint32_t answered_ = 0;  // guarded by lock_: serial of found_ (0: none to take)
};
