/*
 * Every time value comes from one CLOCK_MONOTONIC reading in nanoseconds, so ticks and seconds
 * agree and ignore wall-clock changes.
 */
#include "platform/PlatTime.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace plat {

ThreadId CurrentThreadId() { return static_cast<ThreadId>(::syscall(SYS_gettid)); }

int64_t QueryPerformanceCounter() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t QueryPerformanceFrequency() { return 1000000000LL; }

// Wraps after 2^32 ms, about 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(QueryPerformanceCounter() / 1000000LL); }

double MonotonicSeconds() { return static_cast<double>(QueryPerformanceCounter()) * 1e-9; }

void Sleep(uint32_t milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must stay below one second.
    timespec req{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec rem;
    while (::nanosleep(&req, &rem) != 0) req = rem;
}

}  // namespace plat
