// Thread ids and monotonic time in place of the Win32 counters.
#pragma once

#include <cstdint>

namespace plat {

using ThreadId = uint64_t;

// Id of the calling thread (the kernel's thread id).
ThreadId CurrentThreadId();

// Performance counter: monotonic nanoseconds; the frequency is 1e9.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// Milliseconds since an arbitrary start, monotonic, wrapping like a tick count.
uint32_t GetTickCount();

// Monotonic seconds, for durations.
double MonotonicSeconds();

void Sleep(uint32_t milliseconds);

}  // namespace plat
