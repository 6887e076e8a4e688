#include "services/CycleTimer.h"

#include "core/LConfigValue.h"
#include "platform/PlatTime.h"

namespace {

double s_tickMs = 0.0;

}  // namespace

uint64_t CycleTimerReadCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_ia32_rdtsc();
#else
    return static_cast<uint64_t>(plat::QueryPerformanceCounter());
#endif
}

double CycleTimerRoundRateMHz(double measuredMHz) {
    const double steps = static_cast<double>(static_cast<int64_t>(measuredMHz * 0.03 + 0.5));
    return steps * 33.333333333333336;
}

void CycleTimerCalibrate() {
    const uint64_t counterStart = CycleTimerReadCounter();
    const uint32_t msStart = LTimeMilliseconds();
    uint32_t elapsedMs = 0;
    do {
        elapsedMs = LTimeMilliseconds() - msStart;
    } while (elapsedMs < 500);
    const uint64_t ticks = CycleTimerReadCounter() - counterStart;
    const double measured = static_cast<double>(ticks) / (static_cast<double>(elapsedMs) * 1000.0);
    double rate = CycleTimerRoundRateMHz(measured);
    // A counter slower than 100/6 MHz rounds to 0; keep the measured rate
    // rather than an infinite tick.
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
