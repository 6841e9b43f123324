#include "app/stats_pass_win.h"

#include "capture/recorder_stats.h"
#include "link/frame_mailbox.h"
#include "link/link_stats.h"
#include "video/picture_stats.h"
#include "video/stats_panel.h"

namespace {

StatsPanel statsPanel;
int64_t passBeganUs = 0;  // 0: the pass began with the panel off
const char* panelText = nullptr;  // the panel's, made at the end of the last pass

uint32_t Read(const std::atomic<uint32_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

// withRecorder: also the recorder's figures, which take its queue's lock.
StatsCounters Gather(bool withRecorder) {
  StatsCounters c;
  c.linkUps = Read(linkStats.linkUps);
  c.bytesReceived = Read(linkStats.bytesReceived);
  c.frames = Read(linkStats.frames);
  c.numberedFrames = Read(linkStats.numberedFrames);
  c.numberAdvance = Read(linkStats.numberAdvance);
  c.phasesCut = Read(linkStats.phasesCut);
  c.padCommands = Read(linkStats.padCommands);
  c.neverShown = pictureStats.neverShown;
  c.frameMode = frameMailbox.Mode();
  if (withRecorder) {
    const RecorderFigures r = ReadRecorderFigures();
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

void ToggleStatsPanel() { statsPanel.Toggle(Gather(false), PictureClockUs()); }

void StatsPassBegin() {
  passBeganUs = statsPanel.On() ? PictureClockUs() : 0;
}

void StatsPassEnd() {
  // Counts since the link came up start at the pass that sees it up, panel on or off.
  if (Read(linkStats.linkUps) != statsPanel.LinkUps()) statsPanel.LinkCameUp(Gather(false));
  if (!statsPanel.On()) return;
  const int64_t now = PictureClockUs();
  if (passBeganUs != 0) statsPanel.NotePass(now - passBeganUs);
  panelText = statsPanel.Text(Gather(statsPanel.TextDue(now)), now);
}

const char* StatsPanelText() { return statsPanel.On() ? panelText : nullptr; }

void StatsPresented(bool ok) {
  const int64_t delay = pictureStats.Presented(PictureClockUs());
  if (ok && statsPanel.On()) statsPanel.NoteDelay(delay);
}
