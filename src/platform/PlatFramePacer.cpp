/*
 * Sleeps out what is left of a frame period on the monotonic clock: SetPeriod stores the period,
 * and Wait counts it from m_lastNs.
 */
#include "platform/PlatFramePacer.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace plat {

namespace {

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One second at most: a configuration typo must not freeze the loop.
constexpr double kMaxPeriodSeconds = 1.0;

}  // namespace

void FramePacer::SetPeriod(double seconds) {
    // Negated so that NaN, which fails the comparison, also lands here.
    if (!(seconds > 0.0)) {
        m_periodNs = 0;
        return;
    }
    if (seconds > kMaxPeriodSeconds) seconds = kMaxPeriodSeconds;
    m_periodNs = static_cast<int64_t>(std::llround(seconds * 1e9));
}

void FramePacer::Wait() {
    if (m_periodNs <= 0) return;
    const int64_t now = NowNs();
    const int64_t due = m_lastNs + m_periodNs;
    if (m_lastNs == 0 || now >= due) {
        m_lastNs = now;
        return;
    }
    timespec until{};
    until.tv_sec = static_cast<time_t>(due / 1000000000);
    until.tv_nsec = static_cast<long>(due % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    // Storing the deadline, not the wake-up time, keeps late wake-ups from adding up.
    m_lastNs = due;
}

}  // namespace plat
