// Start and stop of the PSP link (the link thread and the picture texture).
#pragma once

bool LinkStart();
void LinkStop();
