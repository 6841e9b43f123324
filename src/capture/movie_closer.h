// Finished movie files are completed on a thread of their own: the AVI writer writes a
// file's index and headers when the file is released, which takes about 0.8 s for a full
// 2 GB file, and the recorder must go on into the next file meanwhile (the frames arriving
// then would fill its queue). A file is handed over whole: once queued, the recorder never
// touches it again, and the closer completes the files in the order they were finished.
// Started and stopped by the recorder (main thread); files are queued by the recorder thread.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "capture/capture_names.h"
#include "capture/movie_file.h"
#include "common/worker.h"

class MovieCloser {
 public:
  static constexpr int Slots = 8;  // far more than can be closing at once (a part lasts a minute)

  // False with why when its thread cannot be made.
  bool Start(const MovieFileOps& ops, ErrorReason& why);
  // Hands the file over; waits while Slots files are being completed. False when the closer
  // does not run (the caller completes it itself).
  bool Queue(void* movie, const char* path, MovieStreamRate rate);
  // Waits until every file handed over is complete, and ends the closer.
  void Stop();

  Worker worker;  // public for a test that makes its start fail

 private:
  struct Item {
    void* movie;
    char path[CapturePathBytes];
    MovieStreamRate rate;
  };
  static void Run(void* self);
  bool TakeNext(Item& item);

  const MovieFileOps* ops_ = nullptr;  // set by Start before the thread runs
  std::mutex lock_;
  std::condition_variable released_;  // a slot came free
  // Guarded by lock_ (the recorder thread queues, the closer's thread takes):
  Item items_[Slots] = {};
  int head_ = 0, count_ = 0;
  bool running_ = false;  // between Start and Stop: files are taken
};
