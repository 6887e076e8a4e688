/*
 * Checks the platform layer's clock, sleep, recursive lock and thread ids by running them for
 * real, on the test's own thread and one helper thread.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <thread>

TEST(PlatTime, MonotonicAndSleep) {
    const int64_t t0 = plat::QueryPerformanceCounter();
    plat::Sleep(20);
    const int64_t t1 = plat::QueryPerformanceCounter();
    // The counter ticks in nanoseconds, so 20 ms is 20 * 1000000 = 20000000 ticks.
    EXPECT_GE(t1 - t0, 20 * 1000000LL);
    EXPECT_EQ(plat::QueryPerformanceFrequency(), 1000000000LL);
}

TEST(PlatSync, RecursiveLockAndThreadIds) {
    plat::CriticalSection cs;
    {
        plat::ScopedLock a(cs);
        plat::ScopedLock b(cs);  // re-entrant
    }
    plat::ThreadId main = plat::CurrentThreadId();
    plat::ThreadId other = 0;
    std::thread t([&] { other = plat::CurrentThreadId(); });
    t.join();
    EXPECT_NE(main, other);
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
}
