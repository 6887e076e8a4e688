// The last n timed samples {kind, milliseconds}, newest last, for the cost
// figures of the network rate negotiation.
#pragma once

#include <cstdint>
#include <vector>

class TimedSampleRing {
public:
    explicit TimedSampleRing(int32_t capacity);

    void Add(int32_t kind, int32_t milliseconds);
    // Walks back from the newest sample over a window of milliseconds: a
    // sample of the kind counts whole, or, when it crosses the window's far
    // edge, by the fraction inside it.
    void Sum(int32_t kind, int32_t window, float& total, float& count) const;

    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return static_cast<int32_t>(m_samples.size()); }

private:
    struct Sample {
        int32_t kind;
        int32_t milliseconds;
    };
    std::vector<Sample> m_samples;
    int32_t m_position = 0;
    int32_t m_count = 0;
};
