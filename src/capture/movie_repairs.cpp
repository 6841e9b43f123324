#include "capture/movie_repairs.h"

namespace {

// Whether the report names the file: made whole, or found cut off and not made whole (the
// user should know that file is not as it was recorded).
bool NamedInReport(MovieRepairOutcome outcome) {
  switch (outcome) {
    case MovieRepairOutcome::Repaired:
    case MovieRepairOutcome::NotRepairable:
    case MovieRepairOutcome::WriteFailed:
    case MovieRepairOutcome::OpenFailed: return true;
    case MovieRepairOutcome::Complete:
    case MovieRepairOutcome::NoNote:
    case MovieRepairOutcome::InUse: return false;
  }
  return false;
}

}  // namespace

bool MovieRepairs::Start(const MovieRepairOps& ops, ErrorReason& why) {
  ops_ = &ops;
  count_ = 0;
  // Capture is read on the repairs' thread, not the main thread.
  return worker.Start(Run, this, why);
}

void MovieRepairs::Run(void* self) {
  MovieRepairs& r = *static_cast<MovieRepairs*>(self);
  r.count_ = r.ops_->listCutOff(r.paths_, MovieRepairMaxFiles);
  if (r.count_ < 0) r.count_ = 0;
  if (r.count_ > MovieRepairMaxFiles) r.count_ = MovieRepairMaxFiles;
  RepairedFiles report = {};
  for (int i = 0; i < r.count_ && !r.worker.StopAsked(); i++) {
    const MovieRepairOutcome outcome = r.ops_->repair(r.paths_[i]);
    if (NamedInReport(outcome))
      AddRepairedFile(report, r.paths_[i], outcome == MovieRepairOutcome::Repaired);
  }
  if (report.count > 0) r.report_.Put(report);
}
