#include "app/frame_sinks_win.h"

#include "app/stats_pass_win.h"
#include "capture/capture_sink.h"
#include "capture/movie.h"
#include "link/frame_mailbox.h"
#include "link/link_state.h"
#include "video/picture_stats.h"
#include "video/status_text.h"

Presenter presenter;

bool HandFrameToSinks(ScreenDevice& screen) {
  const PictureLink link = {linkUp.load() != 0, dispOn.load() != 0, frameMailbox.Number()};
  if (presenter.BeginPass(screen, link)) {
    frameMailbox.WithFrame([&](const FrameView& frame) {
      pictureStats.Taken(frame.frames, frame.arrivedUs);
      presenter.Convert(frame, screen.Drawing(), captureSink);
    });
  }
  const bool converted = presenter.EndPass(captureSink);

  StatusSnapshot status = {};
  status.linkUp = link.linkUp;
  status.transferOn = link.transferOn;
  status.frameMode = frameMailbox.Mode();
  status.recording = RecordingFilesOpen();
  status.droppedFrames = DroppedMovieFrames();
  status.statsPanel = StatsPanelText();
  presenter.FillStatus(status);
  StatusLines lines;
  BuildStatusLines(status, lines);
  PrintStatusLines(lines);
  return converted;
}
