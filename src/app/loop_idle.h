// Whether the main loop has anything to do every refresh. Without a PSP linked a pass sends
// no pad command and has no frame to show (the status is a fixed "WAITING"), so the loop may
// make its passes far apart (frame_pacer.h), as long as nothing else is served pass by pass.
#pragma once

struct LoopActivity {
  bool linkUp;     // a PSP is linked: the pad goes to it every pass
  bool soundOn;    // the sound ring is pumped every pass
  bool recording;  // a movie or WAV records
  // The cursor is not hidden yet: its auto-hide counts passes. Every move over the window
  // shows it and so brings back the full rate for the count. The open settings window sets
  // the count back every pass, so this also holds the full rate while it is open (its
  // pages are built and its joysticks read pass by pass) and for the count after it closes
  // (its pages are taken down pass by pass).
  bool cursorCounting;
};

bool LoopIdle(const LoopActivity& activity);
