#include "services/CycleTimer.h"
#include "services/GameClock.h"

#include "platform/PlatTime.h"

#include <gtest/gtest.h>

TEST(GameClock, ResetAndAdvanceByStepsOnly) {
    GameClockReset(10.0f);
    EXPECT_EQ(GameClockGetTime(), 10.0f);
    EXPECT_EQ(GameClockGetFrameDelta(), 0.0f);
    GameClockAdvance(0.1f);
    GameClockAdvance(0.1f);
    EXPECT_NEAR(GameClockGetTime(), 10.2f, 1e-5f);
    EXPECT_EQ(GameClockGetFrameDelta(), 0.1f);

    // Wall time passing moves the real reading, never the game time.
    const float before = GameClockGetTime();
    const float realBefore = GameClockGetRealElapsed();
    plat::Sleep(30);
    EXPECT_EQ(GameClockGetTime(), before);
    EXPECT_GE(GameClockGetRealElapsed() - realBefore, 0.025f);

    // A new game starts the real reading over.
    GameClockReset(0.0f);
    EXPECT_LT(GameClockGetRealElapsed(), 0.025f);
    EXPECT_EQ(GameClockGetTime(), 0.0f);
}

TEST(CycleTimer, RateRoundsToMultiplesOfAThirdOfAHundred) {
    struct Case {
        double measured, expected;
    } cases[] = {
        {2990.0, 3000.0}, {2980.0, 2966.6666666666667}, {3000.0, 3000.0},
        {1016.0, 1000.0}, {1017.0, 1033.3333333333333}, {10.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CycleTimerRoundRateMHz(c.measured), c.expected, 1e-6) << c.measured;
}

namespace {
double s_reported = -1.0;
double RecordAndDouble(double ms) {
    s_reported = ms;
    return ms * 2.0;
}
}  // namespace

TEST(CycleTimer, CalibratedElapsedAndReport) {
    const double before = plat::MonotonicSeconds();
    CycleTimerCalibrate();
    // No measuring wait: the clock's rate is known (1 ns ticks, 1000 MHz).
    EXPECT_LT(plat::MonotonicSeconds() - before, 0.05);
    EXPECT_DOUBLE_EQ(CycleTimerGetTickMs(), 1.0e-6);

    CycleTimer timer(&RecordAndDouble);
    plat::Sleep(40);
    const double elapsed = timer.Elapsed(false);
    // The counter rate was rounded to a 33 MHz step, so allow a few percent.
    EXPECT_GT(elapsed, 35.0);
    EXPECT_LT(elapsed, 1000.0);
    EXPECT_GE(timer.Elapsed(false), elapsed);  // no restart

    const double reported = timer.Report();
    EXPECT_GE(s_reported, elapsed);
    EXPECT_DOUBLE_EQ(reported, s_reported * 2.0);
    // Report restarted the timer.
    EXPECT_LT(timer.Elapsed(true), elapsed);

    CycleTimer silent;
    EXPECT_EQ(silent.Report(), 0.0);
}
