// Watched values: an integer or a float that the mission rules observe and
// the AI manager publishes its per-team statistics through. The least the
// observers need: set and get; the rule engine's observation joins here.
//
// Threads: main thread. State: simulation state (the AI manager saves the
// values it publishes).
#pragma once

#include <cstdint>

class hot_int {
public:
    hot_int() = default;
    explicit hot_int(int32_t value) : m_value(value) {}
    void set(int32_t value) { m_value = value; }
    int32_t get() const { return m_value; }

private:
    int32_t m_value = 0;
};

class hot_float {
public:
    hot_float() = default;
    explicit hot_float(float value) : m_value(value) {}
    void set(float value) { m_value = value; }
    float get() const { return m_value; }

private:
    float m_value = 0.0f;
};
