// Commands to the PSP: the pad state and the link settings, posted by Link's command
// operations (link_thread.h), defined in commands.cpp.
#pragma once
#include "link/link_thread.h"
