// The statistics panel of F2 in the main loop: its counters gathered from their owners, its
// text on the overlay. Main thread.
#pragma once
#include <cstdint>

#include "app/pass_gaps.h"
#include "video/picture_stats.h"
#include "video/stats_panel.h"

class Link;
class Recorder;

class StatsPass {
 public:
  PictureStats picture;  // what became of the frames the link handed over (main thread)

  void Toggle(const Link& link);  // F2
  // At the start of a pass (where a link that came up is noticed), and at its end (before
  // the pacer's wait): while the panel is on, how long the pass took and the panel's text
  // for the next pass's status lines.
  void PassBegin(const Link& link);
  void PassEnd(const Link& link, Recorder& recorder);
  // After the pass's Present (ok: it succeeded): the delay of the frame it showed.
  void Presented(bool ok);
  // The panel's text for the status lines of this pass (made at the end of the pass before),
  // or null while it is off.
  const char* PanelText() const { return panel_.On() ? panelText_ : nullptr; }

 private:
  StatsPanel panel_;
  PassGaps gaps_;
  bool logGaps_ = StderrPassLogWanted();  // the loop benchmark asks with QUOVIX_PASS_LOG
  static bool StderrPassLogWanted();
  int64_t passBeganUs_ = 0;            // 0: the pass began with the panel off
  const char* panelText_ = nullptr;    // the panel's, made at the end of the last pass
};
