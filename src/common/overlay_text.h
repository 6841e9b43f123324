// Texts for the overlay from any subsystem and any thread, through a sink that the program
// sets up at start-up (the overlay's own print). Without a sink a text goes nowhere.
#pragma once

// The rows of the picture's top-left corner, from the top. Texts printed into a row are laid
// out by the overlay once a pass, each row below the ones above it that hold text, so that
// texts of different parts never overlap whatever each one shows.
enum class OverlayRow : int {
  Rec,       // "REC" while a recording's file is open
  SoundIn,   // the sound input's error line
  SoundOut,  // the sound output's error line
  Capture,   // the capture notices (a recording that stopped or lost frames, repairs)
  Psp,       // the PSP's own texts
  Count
};

struct OverlayTextSink {
  void (*print)(void* context, int x, int y, const char* text);
  void* context;
  // Null: a row's text is printed at the corner (0, 0).
  void (*printRow)(void* context, OverlayRow row, const char* text) = nullptr;
};

// The sink must outlive every print through it (the program keeps its overlay until every
// thread that prints has ended). Null: texts go nowhere.
void SetOverlayTextSink(const OverlayTextSink* sink);
void PrintOverlayText(int x, int y, const char* text);
// A text of one of the top-left rows, for this pass; a second text into the same row in a
// pass goes on the line below the first.
void PrintOverlayRow(OverlayRow row, const char* text);
