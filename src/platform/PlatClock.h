// The program's millisecond clock and its sleep, with a replaceable source so
// that tests and headless runs can drive time themselves (VirtualClock).
// Threads: reading and sleeping are safe from any thread; replacing the clock
// is done while no other thread uses it (start-up, test set-up).
#pragma once

#include <cstdint>

namespace plat {

// A source of milliseconds and of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps like a tick count.
    virtual uint32_t Milliseconds() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The monotonic system clock (PlatTime).
class SystemClock final : public Clock {
public:
    uint32_t Milliseconds() override;
    void Sleep(uint32_t milliseconds) override;
};

// Time that moves only when told: Sleep and Advance move it forward, and each
// read may move it by a fixed step (so a busy wait on this clock ends).
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint32_t start = 0, uint32_t stepPerRead = 0)
        : m_now(start), m_stepPerRead(stepPerRead) {}
    uint32_t Milliseconds() override;
    void Sleep(uint32_t milliseconds) override {
        m_now += milliseconds;
        m_slept += milliseconds;
    }

    void Advance(uint32_t milliseconds) { m_now += milliseconds; }
    void Set(uint32_t now) { m_now = now; }
    void SetStepPerRead(uint32_t step) { m_stepPerRead = step; }
    uint32_t Peek() const { return m_now; }
    uint32_t GetSleptTotal() const { return m_slept; }

private:
    uint32_t m_now;
    uint32_t m_stepPerRead;
    uint32_t m_slept = 0;
};

// The clock in use (the system clock unless one was installed).
Clock& GetClock();
// Installs a clock (null restores the system clock); returns the previous
// one. The caller keeps ownership.
Clock* SetClock(Clock* clock);

inline uint32_t ClockMilliseconds() { return GetClock().Milliseconds(); }
inline void ClockSleep(uint32_t milliseconds) { GetClock().Sleep(milliseconds); }

}  // namespace plat
