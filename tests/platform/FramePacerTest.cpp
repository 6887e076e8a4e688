#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "platform/PlatFramePacer.h"
#include "platform/PlatTime.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(FramePacer, WaitsOutTheRestOfEachPeriod) {
    plat::FramePacer pacer;
    pacer.SetPeriod(0.02);
    pacer.Wait();  // the first frame has nothing to wait for
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i) pacer.Wait();
    EXPECT_GE(SecondsSince(start), 5 * 0.02 - 0.002);
}

TEST(FramePacer, ASlowFrameIsNotMadeUpByABurst) {
    plat::FramePacer pacer;
    pacer.SetPeriod(0.02);
    pacer.Wait();
    plat::Sleep(70);  // a frame of three and a half periods
    auto start = Clock::now();
    pacer.Wait();  // late: returns at once
    EXPECT_LT(SecondsSince(start), 0.01);
    start = Clock::now();
    pacer.Wait();  // the next one waits a whole period again
    EXPECT_GE(SecondsSince(start), 0.018);
}

TEST(FramePacer, PeriodsOutOfRangeSwitchOffOrAreCapped) {
    plat::FramePacer pacer;
    EXPECT_NEAR(pacer.GetPeriod(), 1.0 / 60.0, 1e-9);
    for (double off : {0.0, -1.0, std::nan("")}) {
        pacer.SetPeriod(off);
        EXPECT_EQ(pacer.GetPeriod(), 0.0) << off;
        const auto start = Clock::now();
        for (int i = 0; i < 100; ++i) pacer.Wait();
        EXPECT_LT(SecondsSince(start), 0.05) << off;
    }
    pacer.SetPeriod(1e9);
    EXPECT_EQ(pacer.GetPeriod(), 1.0);
}

}  // namespace
