// A mark on the millisecond clock (plat::ClockMilliseconds). A backwards
// step of the clock reads as 1 ms, so a measured time is never negative.
#pragma once

#include <cstdint>

class MillisecondTimer {
public:
    MillisecondTimer() { Start(); }

    void Start();
    // Milliseconds since the mark: 0 when none has passed, 1 when the clock
    // went backwards.
    int32_t Elapsed() const;
    // Elapsed, then the mark moves to now.
    int32_t Lap();

private:
    uint32_t m_mark = 0;
};
