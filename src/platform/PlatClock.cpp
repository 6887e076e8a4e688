/*
 * Supplies the tick source behind the clock interface and holds the installed clock in an atomic
 * pointer, where null stands for the system clock.
 */
#include "platform/PlatClock.h"

#include <atomic>

#include "platform/PlatTime.h"

namespace plat {

uint32_t SystemClock::Milliseconds() { return GetTickCount(); }

void SystemClock::Sleep(uint32_t milliseconds) { plat::Sleep(milliseconds); }

uint32_t VirtualClock::Milliseconds() {
    // Returns the time before the step: from 100 with step 5, reads give 100, then 105.
    const uint32_t now = m_now;
    m_now += m_stepPerRead;
    return now;
}

namespace {
SystemClock s_systemClock;
std::atomic<Clock*> s_clock{nullptr};
}  // namespace

Clock& GetClock() {
    Clock* clock = s_clock.load(std::memory_order_acquire);
    return clock ? *clock : s_systemClock;
}

Clock* SetClock(Clock* clock) {
    Clock* previous = s_clock.exchange(clock, std::memory_order_acq_rel);
    return previous ? previous : &s_systemClock;
}

}  // namespace plat
