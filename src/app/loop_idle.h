// Whether the main loop has anything to do every refresh. Without a PSP linked a pass sends
// no pad command and has no frame to show (the status is a fixed "WAITING"), so the loop may
// make its passes far apart (frame_pacer.h), as long as nothing else is served pass by pass.
#pragma once

struct LoopActivity {
  bool linkUp;        // a PSP is linked: the pad goes to it every pass
  bool settingsOpen;  // the settings window's pages are built and polled pass by pass
  bool soundOn;       // the sound ring is pumped every pass
  bool recording;     // a movie or WAV records
  // The cursor is not hidden yet: its auto-hide counts passes. Every move over the window
  // shows it and so brings back the full rate for the count (and the settings window's
  // pages, taken down pass by pass after it closes, get those passes too).
  bool cursorCounting;
};

bool LoopIdle(const LoopActivity& activity);
