// Texts for the overlay from any subsystem and any thread, through a sink that the program
// sets up at start-up (the overlay's own print). Without a sink a text goes nowhere.
#pragma once

using OverlayTextSink = void (*)(int x, int y, const char* text);

void SetOverlayTextSink(OverlayTextSink sink);
void PrintOverlayText(int x, int y, const char* text);
