// Until sound capture lands: nothing to pump.
#include "capture/sound.h"

void SoundInit() {}
void SoundPump() {}
void SoundStop() {}
