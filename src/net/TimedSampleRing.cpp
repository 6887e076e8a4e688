/*
 * Keeps timed samples in a fixed ring, where Add overwrites the oldest once full and Sum walks
 * back from the newest.
 */
#include "net/TimedSampleRing.h"

#include <cstddef>

// A capacity below 1 becomes 1, so Add has a slot to write.
TimedSampleRing::TimedSampleRing(int32_t capacity)
    : m_samples(static_cast<std::size_t>(capacity > 0 ? capacity : 1), Sample{0, 0}) {}

void TimedSampleRing::Add(int32_t kind, int32_t milliseconds) {
    m_samples[static_cast<std::size_t>(m_position)] = Sample{kind, milliseconds};
    if (++m_position == GetCapacity()) m_position = 0;
    if (m_count < GetCapacity()) ++m_count;
}

void TimedSampleRing::Sum(int32_t kind, int32_t window, float& total, float& count) const {
    total = 0.0f;
    count = 0.0f;
    int64_t span = 0;
    int32_t index = m_position;
    for (int32_t seen = 0; seen < m_count && span < window; ++seen) {
        index = index == 0 ? GetCapacity() - 1 : index - 1;
        const Sample& sample = m_samples[static_cast<std::size_t>(index)];
        const int32_t d = sample.milliseconds;
        if (sample.kind == kind) {
            // With a window of 100 and samples of 60 and then 80, the second adds 40 and 0.5:
            // total 100, count 1.5.
            if (span + d > window && d != 0) {
                const float inside = static_cast<float>(window - span);
                total += inside;
                count += inside / static_cast<float>(d);
            } else {
                total += static_cast<float>(d);
                count += 1.0f;
            }
        }
        // Samples of other kinds use up the window too.
        span += d;
    }
}
