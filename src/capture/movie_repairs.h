// The start-up repairs of movies cut off by a crash: the files that still have their note
// are listed when the recorder starts, before any recording of this run can add one, and
// made whole on a thread of their own; what was done is reported once, for the notices.
// Started and stopped by the recorder (main thread).
#pragma once
#include <cstdint>

#include "capture/capture_names.h"
#include "capture/capture_notices.h"
#include "capture/movie_repair.h"
#include "common/take_once.h"
#include "common/worker.h"

constexpr int MovieRepairMaxFiles = 256;  // at one start; any more are repaired at the next

struct MovieRepairOps {
  // The movies in Capture that have their note; returns how many it put in paths.
  int (*listCutOff)(char (*paths)[CapturePathBytes], int most);
  // Makes one whole beside its note (any thread).
  MovieRepairOutcome (*repair)(const char* moviePath);
};

class MovieRepairs {
 public:
  // Lists the cut-off movies and starts their repair when there is any. False with why when
  // the thread cannot be made (the files are left for the next start).
  bool Start(const MovieRepairOps& ops, ErrorReason& why);
  // Once, when the repairs have ended with something to tell.
  bool TakeReport(RepairedFiles& files) { return report_.Take(files); }
  // Waits until the repairs have ended.
  void Stop() { worker.Stop(); }

  Worker worker;  // public for a test that makes its start fail

 private:
  static void Run(void* self);

  // Written by Start, then read by the repairs' thread only.
  const MovieRepairOps* ops_ = nullptr;
  char paths_[MovieRepairMaxFiles][CapturePathBytes] = {};
  int count_ = 0;
  LockedTakeOnce<RepairedFiles> report_;  // the repairs' thread puts, the main thread takes
};
