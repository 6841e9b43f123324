// The input side of a main-loop pass: the devices are read, the pad state is mapped from
// what was read, and that state goes to the PSP, all in this order, so that a key reaches
// the PSP in the pass that read it.
#pragma once

class InputDevices;
class Link;
struct PadStateRecord;

void PadPass(InputDevices& input, PadStateRecord& pad, Link& link);
