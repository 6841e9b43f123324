#include "app/frame_sinks_win.h"

#include "video/picture_stats.h"
#include "video/status_text.h"

bool HandFrameToSinks(ScreenDevice& screen, Presenter& presenter, const Link& from,
                      Recorder& recorder, PictureStats& stats, const char* statsPanelText,
                      bool searching) {
  const PictureLink link = {from.up.load() != 0, from.dispOn.load() != 0,
                            from.mailbox.Number()};
  if (presenter.BeginPass(screen, link)) {
    from.mailbox.WithFrame([&](const FrameView& frame) {
      stats.Taken(frame.frames, frame.arrivedUs);
      presenter.Convert(frame, screen.Drawing(), recorder.Sink());
    });
  }
  const bool converted = presenter.EndPass(recorder.Sink());

  StatusSnapshot status = {};
  status.linkUp = link.linkUp;
  status.linkSearching = searching;
  status.transferOn = link.transferOn;
  status.frameMode = from.mailbox.Mode();
  status.recording = recorder.RecordingFilesOpen();
  status.droppedFrames = recorder.DroppedMovieFrames();
  status.statsPanel = statsPanelText;
  presenter.FillStatus(status);
  StatusLines lines;
  BuildStatusLines(status, lines);
  PrintStatusLines(lines);
  return converted;
}
