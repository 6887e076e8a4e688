/*
 * Measures elapsed time as the unsigned distance from a stored clock mark.
 */
#include "net/MillisecondTimer.h"

#include "platform/PlatClock.h"

namespace {
int32_t Since(uint32_t mark, uint32_t now) {
    // Survives the counter's wrap: mark 0xFFFFFFF0 and now 0x10 give 32.
    const int32_t d = static_cast<int32_t>(now - mark);
    return d < 0 ? 1 : d;
}
}  // namespace

void MillisecondTimer::Start() { m_mark = plat::ClockMilliseconds(); }

int32_t MillisecondTimer::Elapsed() const { return Since(m_mark, plat::ClockMilliseconds()); }

int32_t MillisecondTimer::Lap() {
    const uint32_t now = plat::ClockMilliseconds();
    const int32_t d = Since(m_mark, now);
    m_mark = now;
    return d;
}
