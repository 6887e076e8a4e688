#include "services/CycleTimer.h"

#include "core/LConfigValue.h"
#include "platform/PlatTime.h"

namespace {

double s_tickMs = 0.0;

}  // namespace

// The monotonic clock: its rate is known exactly and does not drift with the
// processor's frequency, unlike the time-stamp counter.
uint64_t CycleTimerReadCounter() { return static_cast<uint64_t>(plat::QueryPerformanceCounter()); }

double CycleTimerRoundRateMHz(double measuredMHz) {
    const double steps = static_cast<double>(static_cast<int64_t>(measuredMHz * 0.03 + 0.5));
    return steps * 33.333333333333336;
}

void CycleTimerCalibrate() {
    // The counter's frequency is known, so there is nothing to wait for: the
    // rate goes through the same rounding a measured one would.
    const double measured = static_cast<double>(plat::QueryPerformanceFrequency()) / 1.0e6;
    double rate = CycleTimerRoundRateMHz(measured);
    // A counter slower than 100/6 MHz rounds to 0; keep the real rate rather
    // than an infinite tick.
    if (rate <= 0.0) rate = measured;
    s_tickMs = rate > 0.0 ? 1.0 / (rate * 1000.0) : 0.0;
}

double CycleTimerGetTickMs() { return s_tickMs; }

CycleTimer::CycleTimer(Callback callback) : m_start(CycleTimerReadCounter()), m_callback(callback) {}

double CycleTimer::Elapsed(bool restart) {
    const uint64_t now = CycleTimerReadCounter();
    const double ms = static_cast<double>(now - m_start) * s_tickMs;
    if (restart) m_start = now;
    return ms;
}

double CycleTimer::Report() { return m_callback ? m_callback(Elapsed(true)) : 0.0; }
