#include "app/stats_pass_win.h"

#include <windows.h>

#include <cstring>

#include "capture/recorder.h"
#include "link/link_thread.h"
#include "video/picture_stats.h"

namespace {

uint32_t Read(const std::atomic<uint32_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

// With a recorder: also its figures, which take its queue's lock.
StatsCounters Gather(const Link& link, const PictureStats& picture, Recorder* recorder) {
  const LinkStats& linkStats = link.stats;
  StatsCounters c;
  c.linkUps = Read(linkStats.linkUps);
  c.bytesReceived = Read(linkStats.bytesReceived);
  c.frames = Read(linkStats.frames);
  c.numberedFrames = Read(linkStats.numberedFrames);
  c.numberAdvance = Read(linkStats.numberAdvance);
  c.phasesCut = Read(linkStats.phasesCut);
  c.padCommands = Read(linkStats.padCommands);
  c.neverShown = picture.neverShown;
  c.frameMode = link.mailbox.Mode();
  if (recorder) {
    const RecorderFigures r = recorder->ReadRecorderFigures();
    c.movieRecording = r.movie;
    c.soundRecording = r.sound;
    c.framesWritten = r.framesWritten;
    c.framesDropped = r.framesDropped;
    c.queuedFrames = r.queuedFrames;
    c.queueCapacity = r.queueCapacity;
    c.soundMsWritten = r.soundMsWritten;
  }
  return c;
}

}  // namespace

bool StatsPass::StderrPassLogWanted() {
  return GetEnvironmentVariableA("QUOVIX_PASS_LOG", nullptr, 0) != 0;
}

void StatsPass::Toggle(const Link& link) {
  panel_.Toggle(Gather(link, picture, nullptr), PictureClockUs());
}

void StatsPass::PassBegin(const Link& link) {
  // Counts since the link came up, panel on or off: the link thread's from its hello (it
  // kept its counters then), the main thread's from this pass, before it takes a frame.
  const LinkStats& stats = link.stats;
  if (stats.linkUps.load(std::memory_order_acquire) != panel_.LinkUps()) {
    StatsCounters up = Gather(link, picture, nullptr);
    up.phasesCut = Read(stats.cutAtLinkUp);
    up.numberedFrames = Read(stats.numberedAtLinkUp);
    up.numberAdvance = Read(stats.advanceAtLinkUp);
    panel_.LinkCameUp(up);
  }
  passBeganUs_ = panel_.On() ? PictureClockUs() : 0;
  char line[96];
  if (logGaps_ && gaps_.PassBegan(PictureClockUs(), line, sizeof line)) {
    DWORD written;  // once a second, to the benchmark's pipe; a failure is its loss alone
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(strlen(line)), &written, nullptr);
  }
}

void StatsPass::PassEnd(const Link& link, Recorder& recorder) {
  if (!panel_.On()) return;
  const int64_t now = PictureClockUs();
  if (passBeganUs_ != 0) panel_.NotePass(now - passBeganUs_);
  panelText_ = panel_.Text(Gather(link, picture, panel_.TextDue(now) ? &recorder : nullptr), now);
}

void StatsPass::Presented(bool ok) {
  const int64_t delay = picture.Presented(PictureClockUs());
  if (ok && panel_.On()) panel_.NoteDelay(delay);
}
