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
  count_ = ops.listCutOff(paths_, MovieRepairMaxFiles);
  if (count_ < 0) count_ = 0;
  if (count_ > MovieRepairMaxFiles) count_ = MovieRepairMaxFiles;
  if (count_ == 0) return true;
  if (worker.Start(Run, this, why)) return true;
  count_ = 0;
  return false;
}

void MovieRepairs::Run(void* self) {
  MovieRepairs& r = *static_cast<MovieRepairs*>(self);
  RepairedFiles report = {};
  for (int i = 0; i < r.count_ && !r.worker.StopAsked(); i++) {
    const MovieRepairOutcome outcome = r.ops_->repair(r.paths_[i]);
    if (NamedInReport(outcome))
      AddRepairedFile(report, r.paths_[i], outcome == MovieRepairOutcome::Repaired);
  }
  if (report.count > 0) r.report_.Put(report);
}
