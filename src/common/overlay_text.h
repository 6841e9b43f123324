// Texts for the overlay from any subsystem and any thread, through a sink that the program
// sets up at start-up (the overlay's own print). Without a sink a text goes nowhere.
#pragma once

struct OverlayTextSink {
  void (*print)(void* context, int x, int y, const char* text);
  void* context;
};

// The sink must outlive every print through it (the program keeps its overlay until every
// thread that prints has ended). Null: texts go nowhere.
void SetOverlayTextSink(const OverlayTextSink* sink);
void PrintOverlayText(int x, int y, const char* text);
