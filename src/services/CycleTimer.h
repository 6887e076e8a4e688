// Stopwatch on the monotonic clock (1 ns ticks), for profiling reports.
// Calibrated once at start-up, without waiting; main thread only. Presentation state: never
// read by the simulation.
#pragma once

#include <cstdint>

// Takes the counter's known rate, rounded as a measured one would be, and
// sets the tick duration. Returns at once.
void CycleTimerCalibrate();
// The measured rate in MHz rounded to the nearest multiple of 100/3, as the
// calibration takes it (2990 -> 3000, 2980 -> 2966.67).
double CycleTimerRoundRateMHz(double measuredMHz);
// Duration of one counter tick in milliseconds; 0 before calibration.
double CycleTimerGetTickMs();
// The raw counter.
uint64_t CycleTimerReadCounter();

class CycleTimer {
public:
    // Receives the elapsed milliseconds; its result is what Report returns.
    using Callback = double (*)(double elapsedMs);

    explicit CycleTimer(Callback callback = nullptr);

    // Milliseconds since the start; restart makes now the new start.
    double Elapsed(bool restart);
    // With a callback: the callback's result for Elapsed(true); otherwise 0.
    double Report();

private:
    uint64_t m_start;
    Callback m_callback;
};
