// The statistics panel of F2 in the main loop: its counters gathered from their owners, its
// text on the overlay. Main thread.
#pragma once

void ToggleStatsPanel();  // F2
// At the start of a pass, and at its end (before the pacer's wait): while the panel is on,
// how long the pass took and the panel's text for the next pass's overlay.
void StatsPassBegin();
void StatsPassEnd();
// After the pass's Present (ok: it succeeded): the delay of the frame it showed.
void StatsPresented(bool ok);
