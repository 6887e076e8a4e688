// Frame pacing where nothing else waits: the display's retrace paces a
// presenting device, but with no device (headless, before the game window
// exists) or no retrace to wait on (offscreen driver, vsync off) the frame
// loop would run as fast as the CPU allows. A pacer waits out the rest of
// the frame period instead. Presentation only; main thread.
#pragma once

#include <cstdint>

namespace plat {

class FramePacer {
public:
    static constexpr double kDefaultPeriodSeconds = 1.0 / 60.0;

    // Periods at or below 0 (or not a number) switch the waiting off.
    void SetPeriod(double seconds);
    double GetPeriod() const { return m_periodNs * 1e-9; }

    // Waits until one period has passed since the end of the previous
    // Wait. A frame that already took longer does not wait, and the next
    // period starts now: a slow frame is not made up by a burst of fast ones.
    void Wait();

    // Forgets the previous frame (the next Wait returns at once).
    void Reset() { m_lastNs = 0; }

private:
    int64_t m_periodNs = static_cast<int64_t>(kDefaultPeriodSeconds * 1e9);
    int64_t m_lastNs = 0;
};

}  // namespace plat
