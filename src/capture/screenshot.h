// F11 screenshots: the capture image written as a BMP file under .\Capture.
#pragma once
#include <cstdint>

void InitCaptureImage(uint8_t* image);   // the 54-byte BMP header of the capture image
void TakeScreenshot();                   // F11: asks for a screenshot of the next converted picture
void WriteScreenshot(const uint8_t* image);
