// Start and stop of the PSP link: the link thread and its command sender.
#pragma once

bool LinkStart();
void LinkStop();
