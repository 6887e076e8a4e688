// Installs a virtual clock for one test; each read moves it 1 ms, so a
// frame's busy wait for a millisecond ends.
#pragma once

#include "platform/PlatClock.h"

class VirtualClockScope {
public:
    VirtualClockScope() : clock(1000, 1) { previous = plat::SetClock(&clock); }
    ~VirtualClockScope() { plat::SetClock(previous); }
    plat::VirtualClock clock;

private:
    plat::Clock* previous;
};
