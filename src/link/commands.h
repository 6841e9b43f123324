// Commands to the PSP: the pad state and the link settings. Main thread; each send posts
// the command to the command sender and returns at once.
#pragma once
#include <cstdint>

#include "link/link_packets.h"

// A pad state (the button word, the stick's 0-255 axes, 128 the centre), as the input
// mapped it for this pass; app hands it over, so the link knows nothing of the input.
void SendPadState(uint32_t buttons, int32_t analogX, int32_t analogY);
void SendLinkSettings();
void ToggleDisplay();

// The copy of the link's settings that the link thread sends after each hello. The main
// thread publishes it whenever a setting it holds may have changed (start-up, the settings
// window); the link thread never reads the setting data itself.
void PublishLinkOptions(const LinkOptions& options);
LinkOptions PublishedLinkOptions();  // any thread
