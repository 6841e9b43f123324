// The statistics panel of F2 in the main loop: its counters gathered from their owners, its
// text on the overlay. Main thread.
#pragma once

void ToggleStatsPanel();  // F2
// At the start of a pass, and at its end (before the pacer's wait): while the panel is on,
// how long the pass took and the panel's text for the next pass's status lines.
void StatsPassBegin();
void StatsPassEnd();
// After the pass's Present (ok: it succeeded): the delay of the frame it showed.
void StatsPresented(bool ok);
// The panel's text for the status lines of this pass (made at the end of the pass before),
// or null while it is off.
const char* StatsPanelText();
